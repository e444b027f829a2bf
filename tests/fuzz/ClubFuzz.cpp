// The Club document and the account library as the Club section reads them:
// {"club": <Club document>, "library": <library answer>}.
#include "OutsideJson.h"
#include "ui/club/ClubSectionModel.h"
#include "ui/library/LibraryModel.h"

namespace
{
/** Installations in several versions, so that the version rules run too. */
std::vector<std::vector<kvl::Installation>> installed (const std::vector<kvl::Product>& products)
{
    std::vector<std::vector<kvl::Installation>> lists;

    for (size_t i = 0; i < products.size(); ++i)
        if (i % 3 == 0)
            lists.push_back ({ { "VST3", "3.0.18", {} }, { "AU", "", {} }, { "APP", "1.2", {} } });
        else
            lists.push_back ({});

    return lists;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto products = kvl::catalog();
    const auto document = kvl::fuzz::outsideJson (data, size);
    const auto entries = kvl::collectEntries (document["library"], products, installed);

    kvl::ClubContext context;
    context.state = document["club"];
    context.fresh = context.signedIn = true;

    for (const auto language : { kvl::UiLanguage::English, kvl::UiLanguage::Spanish })
    {
        context.language = language;
        context.spanish = language == kvl::UiLanguage::Spanish;
        kvl::describeClubSection (context, entries, products);
    }

    return 0;
}
