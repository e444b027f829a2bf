#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** Keeps one text per account name in the Keychain, as a generic-password
    item readable only by this user on this computer after the first unlock. */
class SecureStore
{
public:
    SecureStore() = default;
    explicit SecureStore (juce::String accountName) : account (std::move (accountName)) {}

    /** Creates or replaces the item's data. */
    juce::Result save (const juce::String& text) const;

    /** Clears text, then fills it with the item's data; a missing item is an empty success. */
    juce::Result read (juce::String& text) const;

    /** Deletes the item; a missing item is a success. */
    juce::Result erase() const;

    juce::String account;
};
} // namespace kvl
