// Times the installer verification (size and streamed SHA-256) on a file of
// the largest size a manifest may sign, beside `openssl dgst -sha256` and
// sha256sum on the same file, and prints them and their ratios. It measures; it passes or fails nothing.
//
// Usage: kvl-bench-verify [folder for the temporary file] [runs]

#include "tools/bench-support/BuildType.h"
#include "update/UpdateDetail.h"

#include <algorithm>
#include <cstdio>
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

// Seconds a command takes to digest the file, and the digest it printed:
// sha256sum prints "<digest>  <file>", openssl "SHA2-256(<file>)= <digest>".
double timeTool (const juce::StringArray& command, juce::String& digest)
{
    juce::ChildProcess process;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! process.start (command))
        return -1.0;

    const auto output = process.readAllProcessOutput().trim();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    digest = output.containsChar ('=') ? output.fromLastOccurrenceOf ("= ", false, false).trim()
                                       : output.upToFirstOccurrenceOf (" ", false, false).trim();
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
    kvl::bench::printBuildType();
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

    const juce::StringArray sha256sum { "sha256sum", file.getFullPathName() };
    const juce::StringArray openssl { "openssl", "dgst", "-sha256", file.getFullPathName() };

    // The first run also reads the file into the page cache for every side.
    std::vector<double> sumTimes, opensslTimes, verifyTimes;
    juce::String digest;
    timeTool (sha256sum, digest);
    release.sha256 = digest;

    bool allVerified = true;

    for (int run = 0; run < runs; ++run)
    {
        juce::String sumDigest, opensslDigest;
        bool ok = false;

        // Each run starts with another side, so none always follows the same one.
        for (int side = 0; side < 3; ++side)
        {
            switch ((run + side) % 3)
            {
                case 0:
                    sumTimes.push_back (timeTool (sha256sum, sumDigest));
                    break;
                case 1:
                    opensslTimes.push_back (timeTool (openssl, opensslDigest));
                    break;
                default:
                    verifyTimes.push_back (timeVerifyFile (release, file, ok));
                    break;
            }
        }

        allVerified = allVerified && ok && sumDigest == digest && opensslDigest == digest;
    }

    file.deleteFile();

    if (digest.isEmpty() || *std::min_element (sumTimes.begin(), sumTimes.end()) < 0.0
        || *std::min_element (opensslTimes.begin(), opensslTimes.end()) < 0.0)
    {
        std::cerr << "sha256sum or openssl could not be run." << std::endl;
        return 1;
    }

    const auto mebibytes = static_cast<double> (fileSize) / (1024.0 * 1024.0);
    const auto sumMedian = median (sumTimes);
    const auto opensslMedian = median (opensslTimes);
    const auto verifyMedian = median (verifyTimes);

    std::cout << juce::String::formatted ("File: %.0f MiB, %d runs (medians; the file is in the page cache)\n", mebibytes, runs)
              << juce::String::formatted ("verifyFile:            %7.3f s  %8.1f MiB/s\n", verifyMedian, mebibytes / verifyMedian)
              << juce::String::formatted ("openssl dgst -sha256:  %7.3f s  %8.1f MiB/s\n", opensslMedian, mebibytes / opensslMedian)
              << juce::String::formatted ("sha256sum:             %7.3f s  %8.1f MiB/s\n", sumMedian, mebibytes / sumMedian)
              << juce::String::formatted ("verifyFile / openssl:  %.2f\n", verifyMedian / opensslMedian)
              << juce::String::formatted ("verifyFile / sha256sum: %.2f\n", verifyMedian / sumMedian)
              << "Digests of verifyFile, openssl and sha256sum " << (allVerified ? "matched" : "DID NOT match") << " on every run." << std::endl;

    return 0;
}
