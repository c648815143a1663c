#pragma once
// Starting and stopping the service, as the operator's actions need it;
// ServerCore is the real one.
namespace lirune::server {

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual bool StartServer() = 0;
    virtual void StopServer() = 0;
    // Writes sys.ini, stops everything and asks the program to end.
    virtual void ExitServer() = 0;
};

} // namespace lirune::server
