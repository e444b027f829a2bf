#pragma once

#include "install/InstallRecord.h"

namespace kvl
{
/** The folder of the install records, next to the download folder:
    the user's application-data folder + "TAVRIN Software/Software
    Center/Install Records". */
juce::File installRecordFolder();

/** "<slug>.json" in the record folder; no file (an empty one) for a slug
    that is not one of a catalog's (letters a-z, digits, "-" and "_"). */
juce::File installRecordFile (const juce::String& slug);

/** Stores the record, replacing the product's earlier one in one step. */
juce::Result writeInstallRecord (const InstallRecord& record);

/** The product's stored record, checked (parseInstallRecord). A record that
    is there but cannot be used is reported in the program's log. */
RecordReading readInstallRecord (const Product& product);

/** Deletes the product's record; true when none is left. */
bool removeInstallRecord (const juce::String& slug);
} // namespace kvl
