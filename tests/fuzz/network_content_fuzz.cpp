// Fuzzes what network.request reads from a response to choose how to hand
// its body to the game: the Content-Type header field (type and charset) and
// the charset a page or an XML document declares in its first bytes, and the
// redaction of addresses in messages. Each either answers or finds nothing,
// reading only inside its text, in time linear in it.
//
// The input is a Content-Type field value, then a URL, then the body
// (FuzzedDataProvider).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "KestroNetworkTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string contentType = provider.ConsumeRandomLengthString(256);
  const std::string url = provider.ConsumeRandomLengthString(256);
  const std::string body = provider.ConsumeRemainingBytesAsString();

  const std::string charset = Kestro::getContentTypeEncoding(contentType);
  if (!charset.empty()) {
    Kestro::IsKnownCharset(charset);
  }
  Kestro::isContentTypeText(contentType);
  Kestro::getEncodingFromContent(body, "text/html");
  Kestro::getEncodingFromContent(body, "application/atom+xml");
  Kestro::getEncodingFromContent(body, contentType);
  Kestro::RedactURL(url);
  return 0;
}
