#pragma once

#include "Certificates.h"
#include "Routes.h"

#include <httplib.h>

/** The HTTPS server on 127.0.0.1 with every endpoint group registered. */
namespace kvl::standin
{
class Service
{
public:
    Service (ServiceContext& context, const ServerIdentity& identity);

    bool isValid() const;

    /** Binds 127.0.0.1:port (0: a free port) and starts accepting into the
        listen queue; gives the bound port, or -1. */
    int bind (int port);

    /** Serves until stop(); false when serving could not start. */
    bool run();

    /** Safe from any thread. */
    void stop();

private:
    void configure();

    ServiceContext& context;
    httplib::SSLServer server;
    Routes routes;
};
} // namespace kvl::standin
