// Certificates are verified unless the user relaxes the check for a named
// host, against an HTTPS server with a self-signed certificate on 127.0.0.1.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <thread>

#include "http.h"
#include "wait.h"

using namespace lirune;

namespace {

// A fresh self-signed certificate for 127.0.0.1 and localhost, written as PEM
// files into a temporary folder.
struct SelfSigned {
    // The folder is keyed on the process id, so separate test processes running at once get
    // separate files.
    std::filesystem::path dir;
    std::string certPath;
    std::string keyPath;

    SelfSigned()
    {
        dir = std::filesystem::temp_directory_path() / ("lirune-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        certPath = (dir / "cert.pem").string();
        keyPath = (dir / "key.pem").string();

        // A P-256 key. The same key both certifies itself and serves TLS, because issuer and
        // subject are set to the same name below.
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // The certificate is valid from one minute ago until an hour ahead, so it is current
        // throughout the run.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer equals subject and no CA signs it, so default verification rejects the chain.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());

        // These PEM files must exist before SetUp builds the server. This holds because m_cert is
        // a member constructed before SetUp runs.
        FILE* f = std::fopen(certPath.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
        f = std::fopen(keyPath.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // The destructor removes the folder and both PEM files.
    ~SelfSigned() { std::filesystem::remove_all(dir); }
};

class TlsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SSLServer loads the certificate and key from the paths written by SelfSigned.
        m_server = std::make_unique<httplib::SSLServer>(m_cert.certPath.c_str(), m_cert.keyPath.c_str());
        ASSERT_TRUE(m_server->is_valid());
        m_server->Get("/secret", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("over tls", "text/plain");
        });
        // /elsewhere redirects to the same server under the name localhost; /here redirects back
        // to 127.0.0.1.
        m_server->Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(url("localhost"));
        });
        m_server->Get("/here", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(url("127.0.0.1"));
        });
        // The server binds to any free port on loopback before the listen thread starts. waitFor
        // ensures stop() in TearDown ends a loop that is actually running.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        ASSERT_TRUE(lirune::test::waitFor([this] { return m_server->is_running(); }));
    }
    void TearDown() override
    {
        // The relaxed-host list is cleared so that one test's setting does not carry into the
        // next.
        setTlsRelaxedHosts({});
        m_server->stop();
        m_thread.join();
    }
    std::string url(const std::string& host, const std::string& path = "/secret") const
    {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

    SelfSigned m_cert;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace

// A rejected handshake gives an empty body and status 0, meaning no HTTP answer was read. This
// holds for all three request helpers.
TEST_F(TlsServer, SelfSignedCertificateIsRefusedByDefault)
{
    HttpRequestOptions o;
    o.url = url("127.0.0.1");
    EXPECT_EQ(HttpRequest(o), "");
    EXPECT_EQ(o.statusCode, 0);
    EXPECT_EQ(HttpGetBytes(url("127.0.0.1")), "");
    EXPECT_EQ(HttpGetText(url("127.0.0.1")), "");
}

TEST_F(TlsServer, RelaxedHostIsAcceptedOthersStillVerified)
{
    setTlsRelaxedHosts({"127.0.0.1"});
    HttpRequestOptions o;
    o.url = url("127.0.0.1");
    EXPECT_EQ(HttpRequest(o), "over tls");
    EXPECT_EQ(o.statusCode, 200);
    EXPECT_EQ(HttpGetBytes(url("127.0.0.1")), "over tls");
    // The same server under another name is not covered by the setting.
    EXPECT_EQ(HttpGetBytes(url("localhost")), "");
}

// Following a redirect to another name does not inherit the relaxation. Turning off redirects
// shows the 302 came from the relaxed host itself.
TEST_F(TlsServer, RelaxedHostCannotRedirectToAnUnverifiedOne)
{
    setTlsRelaxedHosts({"127.0.0.1"});
    EXPECT_EQ(HttpGetBytes(url("127.0.0.1", "/here")), "over tls");
    HttpRequestOptions o;
    o.url = url("127.0.0.1", "/elsewhere");
    EXPECT_EQ(HttpRequest(o), "");
    o.noRedirect = true;
    HttpRequest(o);
    EXPECT_EQ(o.statusCode, 302) << "the relaxed host itself still answers";
}
