#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "remote/eventmessage.h"
#include "remote/eventsink.h"
#include "remote/remoteaccess.h"

class CServerSocket;

// The event stream: a ZeroMQ PUB socket bound to one endpoint. Every
// message is two frames, the topic and one JSON object, stamped under the
// send lock so that seq follows the sending order. Sending never waits: a
// subscriber that does not read loses what passes its high-water mark.
class CEventPublisher : public CEventSink {
public:
    // Binds; nullptr with error set when the endpoint is in use or cannot be bound.
    static std::unique_ptr<CEventPublisher> Bind(const EndpointAccess& access, std::string& error);
    ~CEventPublisher() override;

    void Publish(const std::string& topic, nlohmann::json body) override;
    const std::string& Endpoint() const;

private:
    explicit CEventPublisher(std::unique_ptr<CServerSocket> socket);

    std::unique_ptr<CServerSocket> m_socket;
    std::mutex m_sendMutex;  // over the stamper and the socket
    CEventStamper m_stamper;
};
