/*
 * Runs a control server and an event publisher on tcp, both holding one key pair, and connects
 * CURVE clients to each with different keys. A client is judged by the list of the socket it
 * dials, so a key admitted by one is refused by the other. The refused requests go first, so that
 * the command count at the end can show that only the admitted one was taken in.
 */
#include <gtest/gtest.h>

#include "remote/controlserver.h"
#include "remote/eventpublisher.h"
#include "remoteclients.h"
#include "tempdir.h"

namespace {

using nlohmann::json;

// The control server and the event stream on tcp in one program, each with
// its own allow-list: each lets in the clients on its list and no others.
TEST(CurveAccessTest, OnlyClientsOnTheAllowListGetIn) {
    TempDir config;
    const TestKeyPair listed = MakeTestKeyPair();
    const TestKeyPair stranger = MakeTestKeyPair();
    const TestKeyPair subscriber = MakeTestKeyPair();
    // The allow-list has to be in place before PrepareEndpoint, which refuses a tcp endpoint
    // without one.
    WriteAllowList(AllowListFile(config.Path()), {"# the acquisition PC", listed.publicKey});
    const auto prepared = PrepareEndpoint("tcp://127.0.0.1:*", config.Path());
    ASSERT_EQ(prepared.index(), 0u) << std::get<1>(prepared);
    const EndpointAccess& control = std::get<0>(prepared);
    // The copy keeps the key pair and the wildcard port. Both sockets therefore answer to
    // control.publicKey, yet each bind gets a free port of its own, which Endpoint() then tells
    // the clients.
    EndpointAccess events = control;
    events.allowedClients = {subscriber.publicKey};

    std::string error;
    CRemoteDispatcher nobody([] {});
    auto server = CControlServer::Bind(
        control, [](const RemoteCommand&) { return ControlAction{json{{"ok", true}}, {}}; }, nobody,
        std::chrono::seconds(1), error);
    ASSERT_TRUE(server) << error;
    auto publisher = CEventPublisher::Bind(events, error);
    ASSERT_TRUE(publisher) << error;
    zmq::context_t context;

    CurveAttempt refused = AttemptCurve(context, zmq::socket_type::req, server->Endpoint(),
                                        control.publicKey, stranger, "status");
    EXPECT_TRUE(refused.refused);
    zmq::message_t nothing;
    EXPECT_FALSE(refused.client.recv(nothing, zmq::recv_flags::dontwait));
    // Listed for the event stream, not for the control socket.
    CurveAttempt wrongList = AttemptCurve(context, zmq::socket_type::req, server->Endpoint(),
                                          control.publicKey, subscriber, "status");
    EXPECT_TRUE(wrongList.refused);

    CurveAttempt admitted = AttemptCurve(context, zmq::socket_type::req, server->Endpoint(),
                                         control.publicKey, listed, "status");
    EXPECT_TRUE(admitted.admitted);
    zmq::message_t reply;
    ASSERT_TRUE(admitted.client.recv(reply));
    EXPECT_EQ(reply.to_string(), R"({"ok":true})");
    // Three clients sent "status" here, and only the one from listed is counted.
    ASSERT_EQ(server->RecentCommands().size(), 1u) << "the refused clients' requests never arrived";

    // This is the key the control server has just admitted, so the refusal can come only from the
    // event stream's own list.
    CurveAttempt strangerSubscribes = AttemptCurve(
        context, zmq::socket_type::sub, publisher->Endpoint(), control.publicKey, listed, "");
    EXPECT_TRUE(strangerSubscribes.refused);
    CurveAttempt subscribed = AttemptCurve(context, zmq::socket_type::sub, publisher->Endpoint(),
                                           control.publicKey, subscriber, "");
    EXPECT_TRUE(subscribed.admitted);
}

}  // namespace
