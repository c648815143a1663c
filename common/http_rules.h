#pragma once
// Rules shared by the request variants. Internal to common/.
#include <string>
#include <string_view>

#include "http_transport.h"

namespace lirune {

// The cookies set by a response: one "name=value" item per Set-Cookie line of
// `responseHeaders`, joined by "; ". Strict: a line qualifies when the text
// before its first ": " is exactly "Set-Cookie". Lenient: a line qualifies when
// it contains "Set-Cookie", and the value is found without regard to case.
std::string harvestCookies(const std::string& responseHeaders, bool lenient);

// The header block completed with the default lines in their fixed order:
// Accept, Referer, Accept-Language, User-Agent (when `addUserAgent`), and for
// POST the form content type (after rewriting "content-type" when
// `rewriteContentType`). Presence tests are case-sensitive.
std::string completeHeaderBlock(std::string block, const std::string& url, bool addUserAgent, bool post,
                                bool rewriteContentType);

// Every non-empty CR LF separated line of `block`, cut by SplitHeaderLine, set
// on `headers`.
void addHeaderBlock(HeaderList& headers, std::string_view block);

} // namespace lirune
