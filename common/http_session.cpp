/*
 * Makes one curl easy handle per session, after curl's process-wide set-up, and frees it when
 * destroyed.
 */
#include "http_session.h"

#include <curl/curl.h>

#include "http_transport.h"

namespace lirune {

HttpSession::HttpSession()
{
    ensureCurlGlobal();
    m_handle = curl_easy_init();
}

HttpSession::~HttpSession()
{
    if (m_handle)
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

} // namespace lirune
