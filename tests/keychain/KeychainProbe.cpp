// Helper of the demo keyring's test: keeps or reads one text in the session
// store, as the program keeps its session, from a process of its own.
//
//   kvl_keychain_probe save <text>
//   kvl_keychain_probe read
#include "service/SecureStore.h"

#include <iostream>

int main (int argc, char** argv)
{
    const kvl::SecureStore store ("kvl-keychain-probe");
    const juce::String command = argc >= 2 ? argv[1] : "";

    if (command == "save" && argc == 3)
    {
        const auto saved = store.save (juce::String::fromUTF8 (argv[2]));

        if (saved.failed())
            std::cerr << saved.getErrorMessage() << std::endl;

        return saved.wasOk() ? 0 : 1;
    }

    if (command == "read" && argc == 2)
    {
        juce::String text;
        const auto read = store.read (text);
        std::cout << (read.wasOk() ? text : read.getErrorMessage()) << std::endl;
        return read.wasOk() ? 0 : 1;
    }

    std::cerr << "usage: kvl_keychain_probe save <text> | read" << std::endl;
    return 2;
}
