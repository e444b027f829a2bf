// Times the installer verification (size and streamed SHA-256) on a file of
// the largest size a manifest may sign, beside sha256sum on the same file,
// and prints both and their ratio. It measures; it passes or fails nothing.
//
// Usage: kvl-bench-verify [folder for the temporary file] [runs]

#include "update/UpdateDetail.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace
{
constexpr juce::int64 fileSize = 786432000; // 750 MiB, the largest signed size

bool writeTestFile (const juce::File& file)
{
    juce::FileOutputStream output (file, 1 << 20);

    if (! output.openedOk())
        return false;

    juce::Random random (7);
    juce::HeapBlock<char> block (1 << 20);

    for (juce::int64 written = 0; written < fileSize; written += (1 << 20))
    {
        // A fresh megabyte each time, so nothing repeats at block size.
        for (int i = 0; i < (1 << 20); i += 4)
            *reinterpret_cast<int*> (block.get() + i) = random.nextInt();

        if (! output.write (block, 1 << 20))
            return false;
    }

    output.flush();
    return output.getStatus().wasOk();
}

// Seconds taken by sha256sum, and the digest it printed.
double timeSha256sum (const juce::File& file, juce::String& digest)
{
    juce::ChildProcess process;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! process.start (juce::StringArray (juce::String ("sha256sum"), file.getFullPathName())))
        return -1.0;

    const auto output = process.readAllProcessOutput();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    digest = output.upToFirstOccurrenceOf (" ", false, false).trim();
    return process.getExitCode() == 0 ? seconds : -1.0;
}

double timeVerifyFile (const kvl::update::Release& release, const juce::File& file, bool& ok)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ok = kvl::update::detail::verifyFile (release, file).wasOk();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const auto folder = argc > 1 ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]))
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto runs = argc > 2 ? std::max (1, juce::String (argv[2]).getIntValue()) : 3;
    const auto file = folder.getNonexistentChildFile ("kvl-bench-verify", ".pkg");

    std::cout << "Writing a " << fileSize << "-byte file to " << file.getFullPathName() << " ..." << std::endl;

    if (! writeTestFile (file))
    {
        std::cerr << "Could not write the test file." << std::endl;
        file.deleteFile();
        return 1;
    }

    kvl::update::Release release;
    release.filename = file.getFileName();
    release.sizeBytes = fileSize;

    // The first run also reads the file into the page cache for both tools.
    std::vector<double> sumTimes, verifyTimes;
    juce::String digest;
    timeSha256sum (file, digest);
    release.sha256 = digest;

    bool allVerified = true;

    for (int run = 0; run < runs; ++run)
    {
        juce::String runDigest;
        sumTimes.push_back (timeSha256sum (file, runDigest));

        bool ok = false;
        verifyTimes.push_back (timeVerifyFile (release, file, ok));
        allVerified = allVerified && ok && runDigest == digest;
    }

    file.deleteFile();

    if (digest.isEmpty() || *std::min_element (sumTimes.begin(), sumTimes.end()) < 0.0)
    {
        std::cerr << "sha256sum could not be run." << std::endl;
        return 1;
    }

    const auto mebibytes = static_cast<double> (fileSize) / (1024.0 * 1024.0);
    const auto sumMedian = median (sumTimes);
    const auto verifyMedian = median (verifyTimes);

    std::cout << juce::String::formatted ("File: %.0f MiB, %d runs (medians; the file is in the page cache)\n", mebibytes, runs)
              << juce::String::formatted ("sha256sum:  %7.3f s  %8.1f MiB/s\n", sumMedian, mebibytes / sumMedian)
              << juce::String::formatted ("verifyFile: %7.3f s  %8.1f MiB/s\n", verifyMedian, mebibytes / verifyMedian)
              << juce::String::formatted ("verifyFile / sha256sum: %.2f\n", verifyMedian / sumMedian)
              << "Digest of verifyFile " << (allVerified ? "matched" : "DID NOT match") << " sha256sum's on every run." << std::endl;

    return 0;
}
