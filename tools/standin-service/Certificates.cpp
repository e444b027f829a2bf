#include "Certificates.h"

#include "Crypto.h"
#include "StateFolder.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>

namespace kvl::standin
{
namespace
{
    using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
    using Certificate = std::unique_ptr<X509, CertificateDeleter>;

    // Lifetimes in days; makeCertificate multiplies them by secondsPerDay for X509_gmtime_adj.
    constexpr long authorityDays = 3650;
    constexpr long serverDays = 825;
    constexpr long secondsPerDay = 24 * 60 * 60;

    struct Files
    {
        juce::File authority, authorityKey, server, serverKey;
    };

    Files filesIn (const juce::File& folder)
    {
        return { certificateAuthorityFile (folder),
                 folder.getChildFile ("ca-key.pem"),
                 folder.getChildFile ("server.pem"),
                 folder.getChildFile ("server-key.pem") };
    }

    struct BioDeleter
    {
        void operator() (BIO* bio) const { BIO_free (bio); }
    };

    using Bio = std::unique_ptr<BIO, BioDeleter>;

    // A missing or unparsable file yields a null pointer, which prepareServerIdentity treats as a
    // reason to make everything anew.
    Certificate readCertificate (const juce::File& file)
    {
        Bio bio (BIO_new_file (file.getFullPathName().toRawUTF8(), "r"));
        return Certificate (bio ? PEM_read_bio_X509 (bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }

    Key readKey (const juce::File& file)
    {
        Bio bio (BIO_new_file (file.getFullPathName().toRawUTF8(), "r"));
        return Key (bio ? PEM_read_bio_PrivateKey (bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }

    // Lets write fill a memory BIO and returns its bytes. An empty result stands for failure,
    // which makeAndWrite checks before writing any file.
    std::string pemText (const std::function<int (BIO*)>& write)
    {
        Bio bio (BIO_new (BIO_s_mem()));

        if (! bio || write (bio.get()) != 1)
            return {};

        char* data = nullptr;
        const auto length = BIO_get_mem_data (bio.get(), &data);
        return length > 0 ? std::string (data, static_cast<size_t> (length)) : std::string();
    }

    bool validForAnotherDay (X509* certificate)
    {
        // X509_cmp_time returns 1 only when notAfter is later than this moment a day ahead. An
        // earlier time gives -1 and an error gives 0, so both count as expiring.
        auto tomorrow = std::time (nullptr) + secondsPerDay;
        return X509_cmp_time (X509_get0_notAfter (certificate), &tomorrow) > 0;
    }

    bool fitTogether (X509* authority, EVP_PKEY* authorityKey, X509* server, EVP_PKEY* serverKey)
    {
        return X509_check_private_key (authority, authorityKey) == 1
               && X509_check_private_key (server, serverKey) == 1
               && X509_verify (server, X509_get0_pubkey (authority)) == 1
               && X509_check_ip_asc (server, "127.0.0.1", 0) == 1
               && validForAnotherDay (authority)
               && validForAnotherDay (server);
    }

    Key newKey()
    {
        return Key (EVP_EC_gen ("P-256"));
    }

    bool addExtension (X509* certificate, X509* issuer, int nid, const char* value)
    {
        X509V3_CTX context;
        X509V3_set_ctx_nodb (&context);
        // Passing the issuer lets "keyid:always" copy the issuer's subject key identifier. Passing
        // the certificate lets "hash" read its public key, which makeCertificate sets before
        // adding extensions.
        X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);

        auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);

        if (extension == nullptr)
            return false;

        const auto added = X509_add_ext (certificate, extension, -1) == 1;
        X509_EXTENSION_free (extension);
        return added;
    }

    bool setRandomSerial (X509* certificate)
    {
        std::string bytes;
        fromHex (randomHex (16), bytes);
        bytes[0] = static_cast<char> (bytes[0] & 0x7f); // serial numbers are positive

        // BN_bin2bn reads the bytes as an unsigned big-endian number and allocates it, so it is
        // freed whether or not setting the certificate's serial succeeds.
        auto* number = BN_bin2bn (reinterpret_cast<const unsigned char*> (bytes.data()), static_cast<int> (bytes.size()), nullptr);
        const auto set = number != nullptr && BN_to_ASN1_INTEGER (number, X509_get_serialNumber (certificate)) != nullptr;
        BN_free (number);
        return set;
    }

    struct Extension
    {
        int nid;
        const char* value;
    };

    /** A certificate for `key` named `commonName`, signed by the issuer
        (itself when `issuer` is null). */
    Certificate makeCertificate (EVP_PKEY* key,
                                 const char* commonName,
                                 X509* issuer,
                                 EVP_PKEY* issuerKey,
                                 long days,
                                 std::initializer_list<Extension> extensions)
    {
        Certificate certificate (X509_new());

        if (! certificate)
            return {};

        auto* name = X509_get_subject_name (certificate.get());
        X509_NAME_add_entry_by_txt (name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("KVL stand-in service"), -1, -1, 0);
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0);

        // For a self-signed certificate the issuer name and the extension context both come from
        // the certificate itself.
        auto* signer = issuer != nullptr ? issuer : certificate.get();

        // Version value 2 is X.509 version 3, which extensions need. notBefore lies a day in the
        // past, so a clock running slightly behind still accepts a fresh certificate.
        auto ok = X509_set_version (certificate.get(), 2) == 1
                  && setRandomSerial (certificate.get())
                  && X509_set_issuer_name (certificate.get(), X509_get_subject_name (signer)) == 1
                  && X509_gmtime_adj (X509_getm_notBefore (certificate.get()), -secondsPerDay) != nullptr
                  && X509_gmtime_adj (X509_getm_notAfter (certificate.get()), days * secondsPerDay) != nullptr
                  && X509_set_pubkey (certificate.get(), key) == 1;

        // The && stops adding extensions after the first failure. The subject key identifier comes
        // before the authority key identifier in each list because, for the self-signed authority,
        // "keyid:always" reads it from the certificate being built.
        for (const auto& extension : extensions)
            ok = ok && addExtension (certificate.get(), signer, extension.nid, extension.value);

        // Without an issuer key the certificate signs itself with its own key.
        if (! ok || X509_sign (certificate.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) <= 0)
            return {};

        return certificate;
    }

    juce::Result makeAndWrite (const Files& files, ServerIdentity& identity)
    {
        auto authorityKey = newKey();
        auto serverKey = newKey();

        if (! authorityKey || ! serverKey)
            return juce::Result::fail ("cannot generate keys");

        auto authority = makeCertificate (authorityKey.get(),
                                          "KVL stand-in local authority",
                                          nullptr,
                                          nullptr,
                                          authorityDays,
                                          { { NID_basic_constraints, "critical,CA:TRUE,pathlen:0" },
                                            { NID_key_usage, "critical,keyCertSign,cRLSign" },
                                            { NID_subject_key_identifier, "hash" },
                                            { NID_authority_key_identifier, "keyid:always" },
                                            { NID_name_constraints, "critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" } });

        if (! authority)
            return juce::Result::fail ("cannot make the certificate authority");

        auto server = makeCertificate (serverKey.get(),
                                       "localhost",
                                       authority.get(),
                                       authorityKey.get(),
                                       serverDays,
                                       { { NID_basic_constraints, "critical,CA:FALSE" },
                                         { NID_key_usage, "critical,digitalSignature" },
                                         { NID_ext_key_usage, "serverAuth" },
                                         { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" },
                                         { NID_subject_key_identifier, "hash" },
                                         { NID_authority_key_identifier, "keyid:always" } });

        if (! server)
            return juce::Result::fail ("cannot make the server certificate");

        struct Output
        {
            const juce::File& file;
            std::string text;
            int mode;
        };

        // Keys get mode 0600 and certificates 0644. The authority certificate is written last, so
        // ca.pem changes only after the other three files were written.
        const std::array<Output, 4> outputs {
            { { files.authorityKey, pemText ([&] (BIO* bio)
                                             { return PEM_write_bio_PrivateKey (bio, authorityKey.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
                0600 },
              { files.serverKey, pemText ([&] (BIO* bio)
                                          { return PEM_write_bio_PrivateKey (bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
                0600 },
              { files.server, pemText ([&] (BIO* bio)
                                       { return PEM_write_bio_X509 (bio, server.get()); }),
                0644 },
              { files.authority, pemText ([&] (BIO* bio)
                                          { return PEM_write_bio_X509 (bio, authority.get()); }),
                0644 } }
        };

        // A failed write returns at once and leaves the later files as they were. On the next
        // start the files then no longer fit together, and everything is made again.
        for (const auto& output : outputs)
        {
            if (output.text.empty())
                return juce::Result::fail ("cannot encode " + output.file.getFileName());

            if (auto written = writeFileAtomically (output.file, output.text, output.mode); written.failed())
                return written;
        }

        // identity changes only after every file was written; on any failure it is left untouched.
        identity.certificate = std::move (server);
        identity.key = std::move (serverKey);
        return juce::Result::ok();
    }
} // namespace

juce::File certificateAuthorityFile (const juce::File& stateFolder)
{
    return stateFolder.getChildFile ("ca.pem");
}

juce::Result prepareServerIdentity (const juce::File& stateFolder, ServerIdentity& identity)
{
    const auto files = filesIn (stateFolder);

    auto authority = readCertificate (files.authority);
    auto authorityKey = readKey (files.authorityKey);
    auto server = readCertificate (files.server);
    auto serverKey = readKey (files.serverKey);

    if (authority && authorityKey && server && serverKey
        && fitTogether (authority.get(), authorityKey.get(), server.get(), serverKey.get()))
    {
        identity.certificate = std::move (server);
        identity.key = std::move (serverKey);
        return juce::Result::ok();
    }

    return makeAndWrite (files, identity);
}
} // namespace kvl::standin
