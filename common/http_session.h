#pragma once
// A caller-owned HTTP request object: requests made on it reuse its
// connections, so a series of calls to one server shares one connection.
#include <memory>
#include <mutex>

namespace lirune {

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // False when the underlying handle could not be created; requests on such
    // a session return empty bytes.
    bool isValid() const { return m_handle != nullptr; }

    // For the transport: the handle, held under the returned lock so that two
    // threads sharing a session take turns.
    void* handle() const { return m_handle; }
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_mutex); }

private:
    void* m_handle = nullptr;
    std::mutex m_mutex;
};

} // namespace lirune
