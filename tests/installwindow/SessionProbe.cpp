// Helper of the install and Club window tests: signs in to the account
// service the way the program's sign-in job does and stores the session where
// the program restores it from, so the window starts signed in.
//
//   kvl_installwindow_session <base URL> <identifier> <password>
#include "service/ApiClient.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: kvl_installwindow_session <base URL> <identifier> <password>" << std::endl;
        return 2;
    }

    kvl::ApiClient client (argv[1]);
    const auto answer = client.request ("POST", "/auth/login", kvl::object ({ { "identifier", juce::String (argv[2]) }, { "password", juce::String (argv[3]) } }), kvl::ApiClient::SessionPolicy::ManageStored);

    if (answer.status != 200 || answer.error.isNotEmpty())
    {
        std::cerr << "sign-in answered " << answer.status << ": " << answer.error << std::endl;
        return 1;
    }

    if (const auto accepted = client.acceptSession (answer.json); accepted.failed())
    {
        std::cerr << "the session was not stored: " << accepted.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
