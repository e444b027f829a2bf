#pragma once

#include <juce_core/juce_core.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

/** The throwaway certificate authority and the 127.0.0.1 server certificate
    it signs. Clients trust the authority through SSL_CERT_FILE; it may only
    vouch for 127.0.0.1 and localhost (name constraints), so its key, which
    lies unprotected in the state folder, is worthless for any other site. */
namespace kvl::standin
{
struct KeyDeleter
{
    void operator() (EVP_PKEY* key) const { EVP_PKEY_free (key); }
};

struct CertificateDeleter
{
    void operator() (X509* certificate) const { X509_free (certificate); }
};

struct ServerIdentity
{
    std::unique_ptr<X509, CertificateDeleter> certificate;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

/** The authority's certificate that clients trust: "ca.pem" in the folder. */
juce::File certificateAuthorityFile (const juce::File& stateFolder);

/** Reuses the authority and server certificate in the state folder while
    they fit together, cover 127.0.0.1 and stay valid for at least another
    day; otherwise makes both afresh and writes them there. */
juce::Result prepareServerIdentity (const juce::File& stateFolder, ServerIdentity& identity);
} // namespace kvl::standin
