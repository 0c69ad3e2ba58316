// An HTTP and an HTTPS server on 127.0.0.1 (ephemeral ports) for tests of
// the network library, with a self-signed certificate made at start. Routes:
//   GET  /hello             "hello" (text/plain)
//   GET  /json              {"name":"kestro","level":7} (application/json)
//   GET  /latin1            HTML declaring ISO-8859-1 in a meta tag, "caf\xe9"
//   GET  /bytes             four bytes, application/octet-stream
//   GET  /big               kBigSize bytes in chunks of 4096, with a length
//   GET  /hold              one chunk, then nothing until Release()
//   GET  /stall             nothing at all until Release()
//   GET  /redirect          302 to /hello
//   GET  /redirect-ftp      302 to an ftp URL
//   GET  /fail              500 "boom"
//   any  /echo              "METHOD|Content-Type|body"
//   GET  /latin1.xml        XML declaring ISO-8859-1, "caf\xe9" (text/xml)
// and hostile answers, each bounded:
//   GET  /xml-backtrack     2 KB of XML whose declaration never closes
//   GET  /endless           'e' bytes without a length until the client goes
//                           (or kEndlessSize)
//   GET  /bomb              gzip of kBombSize zero bytes (a few hundred KB)
//   GET  /many-headers      kManyHeaders header fields
//   GET  /big-headers       40 header fields of 8 KB each
// Request paths with their queries are kept in order (Paths()).
#pragma once

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KestroTest {

// Serves the same fixed routes over plain HTTP and over TLS, each server listening on its own
// thread, so that a client can be tested without a network. The constructor returns once both
// loops run, so Url() and TlsUrl() can be used at once. Handlers run on the servers' threads and
// share one lock, which guards the release flag and the list of recorded requests. Held and
// stalled answers wait on that flag until Release() or the destructor sets it.
class LoopbackHttpServer {
public:
    // Sixteen chunks of 4096 bytes. /hold announces this length too, but sends just the first
    // chunk.
    static constexpr size_t kBigSize = 64 * 1024;
    static constexpr size_t kEndlessSize = 512 * 1024 * 1024;
    // Must stay a multiple of the 1 MiB block in Bomb(), whose loop finishes the stream when the
    // count equals this size exactly.
    static constexpr size_t kBombSize = 256 * 1024 * 1024;
    static constexpr int kManyHeaders = 20000;

    // folder receives the certificate and key files.
    explicit LoopbackHttpServer(const std::string& folder) {
        // The TLS server reads both files as it is constructed, so they have to exist first.
        MakeCertificate(folder + "/cert.pem", folder + "/key.pem");
        fTls = std::make_unique<httplib::SSLServer>((folder + "/cert.pem").c_str(), (folder + "/key.pem").c_str());
        // Routes are installed before the threads start, so no request can meet a half-filled
        // table.
        Route(fPlain);
        Route(*fTls);
        // Port 0 is not passed around: binding here, ahead of the threads, gives the real port
        // numbers that the URLs need.
        fPort = fPlain.bind_to_any_port("127.0.0.1");
        fTlsPort = fTls->bind_to_any_port("127.0.0.1");
        fPlainThread = std::thread([this] { fPlain.listen_after_bind(); });
        fTlsThread = std::thread([this] { fTls->listen_after_bind(); });
        // A server stopped before its loop runs would never stop.
        while (!fPlain.is_running() || !fTls->is_running()) {
            std::this_thread::yield();
        }
    }

    ~LoopbackHttpServer() {
        // Handlers blocked in WaitForRelease() would keep the listening threads from finishing,
        // and the joins below would hang. The joins in turn must precede the destruction of the
        // members those threads use.
        Release();
        fPlain.stop();
        fTls->stop();
        fPlainThread.join();
        fTlsThread.join();
    }

    // There is no trailing slash, so callers append a path such as "/hello".
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPort); }
    std::string TlsUrl() const { return "https://127.0.0.1:" + std::to_string(fTlsPort); }

    // Lets the held and stalled answers end.
    void Release() {
        std::lock_guard<std::mutex> lock(fLock);
        // Set under the lock that waiters hold while testing it, so a wake-up cannot be lost. It
        // is not reset: later requests to /hold and /stall pass straight through, and a second
        // call is harmless.
        fReleased = true;
        fWake.notify_all();
    }

    std::vector<std::string> Paths() {
        std::lock_guard<std::mutex> lock(fLock);
        // Returns a copy made under the lock, since server threads may still be appending. A
        // request to /stall is missing from it until released, because the logger needs the
        // finished response.
        return fPaths;
    }

private:
    void WaitForRelease() {
        std::unique_lock<std::mutex> lock(fLock);
        // The predicate covers spurious wake-ups as well as a release that came before the wait.
        fWake.wait(lock, [this] { return fReleased; });
    }

    // Builds an entry such as "GET /hello". The query is put together again from the parsed
    // parameters, which httplib keeps sorted by name, so "/echo?b=2&a=1" is recorded as
    // "/echo?a=1&b=2".
    void Record(const httplib::Request& request) {
        std::string path = request.path;
        if (!request.params.empty()) {
            path += "?";
            for (const auto& param : request.params) {
                path += param.first + "=" + param.second + "&";
            }
            // Each parameter added a trailing "&", and there was at least one, so the last
            // character is the surplus separator.
            path.pop_back();
        }
        std::lock_guard<std::mutex> lock(fLock);
        fPaths.push_back(request.method + " " + path);
    }

    // Called once for each server. Both record into the same list, and entries do not tell which
    // of the two answered.
    void Route(httplib::Server& server) {
        // One request a connection: stopping never waits for idle clients.
        server.set_keep_alive_max_count(1);
        server.set_logger([this](const httplib::Request& request, const httplib::Response&) { Record(request); });
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        server.Get("/json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"name\":\"kestro\",\"level\":7}", "application/json");
        });
        server.Get("/latin1", [](const httplib::Request&, httplib::Response& response) {
            // The content type names no charset, so the meta tag alone declares the encoding. The
            // byte 0xe9 is not valid UTF-8 here, which shows up a client that ignores the tag.
            response.set_content("<html><head><meta charset=\"ISO-8859-1\"></head><body>caf\xe9</body></html>",
                                 "text/html");
        });
        server.Get("/bytes", [](const httplib::Request&, httplib::Response& response) {
            // The explicit length is needed because the first byte is zero, which would end a C
            // string at once.
            response.set_content(std::string("\x00\x01\xfe\xff", 4), "application/octet-stream");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kBigSize, "application/octet-stream",
                                          [](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // httplib calls this until the announced length has
                                              // been sent; length is what remains, so the minimum
                                              // keeps the last chunk within it. The offset does
                                              // not matter, as the bytes are all the same.
                                              std::string chunk(std::min<size_t>(length, 4096), 'k');
                                              sink.write(chunk.data(), chunk.size());
                                              (void)offset;
                                              return true;
                                          });
        });
        server.Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kBigSize, "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first call sends 4096 bytes. The next arrives
                                              // with offset 4096, blocks until release and then
                                              // returns false, which breaks off the answer short
                                              // of its announced length.
                                              if (offset > 0) {
                                                  WaitForRelease();
                                                  return false;
                                              }
                                              std::string chunk(4096, 'h');
                                              sink.write(chunk.data(), chunk.size());
                                              return true;
                                          });
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Waiting inside the handler holds back even the status line, whereas /hold has
            // already sent its headers and a chunk.
            WaitForRelease();
            response.set_content("late", "text/plain");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/hello", 302);
        });
        server.Get("/redirect-ftp", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("ftp://127.0.0.1/x", 302);
        });
        server.Get("/fail", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("boom", "text/plain");
        });
        server.Get("/latin1.xml", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><word>caf\xe9</word>", "text/xml");
        });
        server.Get("/xml-backtrack", [](const httplib::Request&, httplib::Response& response) {
            std::string body = "<?xml version=\"1.0\"";
            // Starts at 19 characters and adds 13 each time, so 157 rounds give 2060. The closing
            // "?>" is left out on purpose of the route.
            while (body.size() < 2048) {
                body += " encoding='a'";
            }
            response.set_content(body, "text/xml");
        });
        server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](size_t offset, httplib::DataSink& sink) {
                                                      // Static, so the 64 KiB block is built once and
                                                      // reused by all the calls.
                                                      static const std::string chunk(64 * 1024, 'e');
                                                      if (offset >= kEndlessSize) {
                                                          // A chunked answer has no length to reach, so done()
                                                          // is what ends it; returning true alone would bring
                                                          // another call. The limit is met after 8192 blocks.
                                                          sink.done();
                                                          return true;
                                                      }
                                                      // False once the client has gone.
                                                      return sink.write(chunk.data(), chunk.size());
                                                  });
        });
        server.Get("/bomb", [](const httplib::Request&, httplib::Response& response) {
            // Labels the already compressed body, so a client that decodes it must cope with the
            // full kBombSize.
            response.set_header("Content-Encoding", "gzip");
            response.set_content(Bomb(), "application/octet-stream");
        });
        server.Get("/many-headers", [](const httplib::Request&, httplib::Response& response) {
            for (int i = 0; i < kManyHeaders; ++i) {
                response.set_header("X-Field-" + std::to_string(i), "v");
            }
            response.set_content("many", "text/plain");
        });
        server.Get("/big-headers", [](const httplib::Request&, httplib::Response& response) {
            for (int i = 0; i < 40; ++i) {
                // About 320 KB of headers in few fields, where /many-headers has many tiny ones.
                response.set_header("X-Big-" + std::to_string(i), std::string(8 * 1024, 'b'));
            }
            response.set_content("big", "text/plain");
        });
        // A POST of "hi" as text/plain gives "POST|text/plain|hi"; without a content type the
        // middle part is empty, as in "GET||".
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + "|" + request.get_header_value("Content-Type") + "|" + request.body,
                                 "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Patch("/echo", echo);
        server.Delete("/echo", echo);
    }

    // kBombSize zero bytes in gzip, made once.
    static const std::string& Bomb() {
        // Built on the first request for it, so other tests do not pay for the compression.
        // Initialisation of a local static is thread-safe, so simultaneous requests share one
        // result.
        static const std::string compressed = [] {
            z_stream stream{};
            // 15 is the window size in bits, and adding 16 makes zlib write a gzip wrapper instead
            // of its own.
            deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
            const std::string zeros(1024 * 1024, '\0');
            std::string out;
            char buffer[64 * 1024];
            // The "<=" gives one pass beyond the data: 256 passes feed 1 MiB each, then the pass
            // with fed equal to kBombSize supplies no input and finishes the stream.
            for (size_t fed = 0; fed <= kBombSize; fed += zeros.size()) {
                const bool last = fed == kBombSize;
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
                stream.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
                do {
                    stream.next_out = reinterpret_cast<Bytef*>(buffer);
                    stream.avail_out = sizeof(buffer);
                    deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                    out.append(buffer, sizeof(buffer) - stream.avail_out);
                } while (stream.avail_out == 0);
            }
            deflateEnd(&stream);
            return out;
        }();
        return compressed;
    }

    static void MakeCertificate(const std::string& certPath, const std::string& keyPath) {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from now for 3600 seconds, so a server kept longer than an hour presents an
        // expired certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        // This points into the certificate, which owns it, so the entry added below changes the
        // subject directly and the name is not freed.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Using the subject as issuer makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        // The signature covers the fields set above, so signing comes after them.
        X509_sign(cert, key, EVP_sha256());
        if (FILE* f = std::fopen(certPath.c_str(), "w")) {
            PEM_write_X509(f, cert);
            std::fclose(f);
        }
        if (FILE* f = std::fopen(keyPath.c_str(), "w")) {
            // No cipher is given, so the key is stored unencrypted and the server can load it
            // without a passphrase.
            PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(f);
        }
        // The certificate holds its own reference to the key, so both are released here.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    httplib::Server fPlain;
    // A pointer, because it can be constructed only after the constructor's body has written the
    // certificate files.
    std::unique_ptr<httplib::SSLServer> fTls;
    int fPort = 0;
    int fTlsPort = 0;
    std::thread fPlainThread;
    std::thread fTlsThread;
    // Guards fReleased and fPaths, which the test's thread and the server threads share.
    std::mutex fLock;
    std::condition_variable fWake;
    bool fReleased = false;
    std::vector<std::string> fPaths;
};

} // namespace KestroTest
