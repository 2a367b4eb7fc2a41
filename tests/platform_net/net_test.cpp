#include "platform/net/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/sync/manual_reset_event.h"

namespace orvan::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The loopback address in network byte order, the form these tests pass to Endpoint.
std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// A listener on 127.0.0.1 with a port the system chose.
struct LocalServer {
  Listener listener;
  Endpoint endpoint;
  // Port 0 lets the system pick a free port, which is read back through LocalEndpoint; value_or
  // gives an empty Endpoint on failure, so EXPECT_NE reports it instead of the test dereferencing
  // nothing.
  explicit LocalServer(int backlog = Listener::kBacklog) {
    EXPECT_TRUE(listener.Open(Endpoint{Loopback(), 0}, backlog));
    endpoint = listener.LocalEndpoint().value_or(Endpoint{});
    EXPECT_NE(endpoint.port, 0);
  }
};

// A connected pair: client side and the accepted server side.
struct Pair {
  StreamSocket client;
  StreamSocket server;
};

// On loopback the connect finishes once the listener queues it, so Accept can then take it; if
// either step fails, the expectations record it and pair.server stays default.
Pair Connected(LocalServer& server) {
  Pair pair;
  EXPECT_EQ(StreamSocket::Connect(server.endpoint, pair.client), ConnectStatus::Connected);
  auto accepted = server.listener.Accept();
  EXPECT_TRUE(accepted.has_value());
  if (accepted) pair.server = std::move(*accepted);
  return pair;
}

// Polls a condition in small steps up to a generous deadline.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds deadline = 5000ms) {
  // The condition is tried once more after the deadline, so one that turns true just as time runs
  // out still counts.
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(ResolveIpv4, FollowsTheLetterRule) {
  struct Case {
    const char* label;
    const char* host;
    std::optional<const char*> expected;
  } cases[] = {
      {"dotted address", "10.1.2.3", "10.1.2.3"},
      {"loopback", "127.0.0.5", "127.0.0.5"},
      {"name looked up", "localhost", "127.0.0.1"},
      {"empty host", "", std::nullopt},
      {"digit first but not an address", "1host", std::nullopt},
      {"short form as inet_aton reads it", "10.1", "10.0.0.1"},
      {"loopback in two parts", "127.1", "127.0.0.1"},
      {"hexadecimal part", "0x7f.0.0.1", "127.0.0.1"},
      {"octal part", "0177.0.0.1", "127.0.0.1"},
      {"one 32-bit number", "2130706433", "127.0.0.1"},
      {"part out of range in the short form", "127.16777216", std::nullopt},
      {"octet out of range", "10.1.2.300", std::nullopt},
      {"punctuation first", "-localhost", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto address = ResolveIpv4(c.host);
    ASSERT_EQ(address.has_value(), c.expected.has_value());
    if (address) {
      EXPECT_EQ((Endpoint{*address, 0}.AddressText()), *c.expected);
    }
  }
}

TEST(ResolveEndpoint, KeepsThePort) {
  const auto endpoint = ResolveEndpoint("127.0.0.1", 9734);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->ToString(), "127.0.0.1:9734");
}

TEST(StreamSocket, ConnectsAndAcceptsWithPeerAddress) {
  LocalServer server;
  Pair pair = Connected(server);
  ASSERT_TRUE(pair.server.IsOpen());
  EXPECT_EQ(pair.server.PeerAddressText(), "127.0.0.1");
  EXPECT_EQ(pair.client.peer(), server.endpoint);
}

TEST(StreamSocket, ConnectToClosedPortFails) {
  Endpoint closed;
  {
    LocalServer server;
    closed = server.endpoint;
  }
  StreamSocket socket;
  EXPECT_EQ(StreamSocket::Connect(closed, socket), ConnectStatus::Failed);
  EXPECT_FALSE(socket.IsOpen());
}

TEST(StreamSocket, ZeroTimeoutPollAndReads) {
  LocalServer server;
  Pair pair = Connected(server);
  // A zero timeout poll returns at once, and Read reports WouldBlock instead of waiting, because
  // nothing has been sent yet.
  EXPECT_FALSE(pair.server.PollReadable());
  char buffer[16] = {};
  EXPECT_EQ(pair.server.Read(buffer, sizeof buffer).status, ReadStatus::WouldBlock);

  ASSERT_EQ(pair.client.SendAll("FT x y", 6), SendStatus::Sent);
  ASSERT_TRUE(Eventually([&] { return pair.server.PollReadable(); }));
  // Only 4 of the 6 bytes are asked for; the other 2, " y", stay queued.
  const ReadResult read = pair.server.Read(buffer, 4);
  EXPECT_EQ(read.status, ReadStatus::Data);
  EXPECT_EQ(std::string(buffer, read.size), "FT x");

  // After the close, the loop first reads the leftover " y" as Data and only a later Read sees
  // Closed, which is why it polls.
  pair.client.Close();
  ASSERT_TRUE(Eventually([&] {
    char rest[16];
    return pair.server.Read(rest, sizeof rest).status == ReadStatus::Closed;
  }));
}

TEST(Liveness, AliveWhileIdleOrWithDataWaiting) {
  LocalServer server;
  Pair pair = Connected(server);
  // IsAlive peeks, so a waiting byte counts as alive and is still there for the Read below.
  EXPECT_TRUE(pair.server.IsAlive());
  ASSERT_EQ(pair.client.SendAll("x", 1), SendStatus::Sent);
  ASSERT_TRUE(Eventually([&] { return pair.server.PollReadable(); }));
  EXPECT_TRUE(pair.server.IsAlive());
  // The peek leaves the byte in place.
  char byte = 0;
  EXPECT_EQ(pair.server.Read(&byte, 1).size, 1u);
  EXPECT_EQ(byte, 'x');
}

TEST(Liveness, DeadAfterPeerClosed) {
  LocalServer server;
  Pair pair = Connected(server);
  pair.client.Close();
  EXPECT_TRUE(Eventually([&] { return !pair.server.IsAlive(); }));
}

TEST(Liveness, DeadAfterPeerReset) {
  LocalServer server;
  Pair pair = Connected(server);
  // SO_LINGER on with a zero timeout makes close send a reset instead of an orderly shutdown.
  const linger abortive{1, 0};
  ASSERT_EQ(::setsockopt(pair.client.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
  pair.client.Close();  // sends a reset
  EXPECT_TRUE(Eventually([&] { return !pair.server.IsAlive(); }));
}

// PeekMeansDead judges the result and errno of a peek: 0 (orderly close) and EINVAL, ENETRESET,
// ECONNABORTED or ECONNRESET mean dead, while a waiting byte, EAGAIN, ETIMEDOUT or any other errno
// such as EBADF leave the socket counted as alive.
TEST(Liveness, ErrorMapping) {
  struct Case {
    const char* label;
    long result;
    int error;
    bool dead;
  } cases[] = {
      {"a byte waits", 1, 0, false},        {"peer closed", 0, 0, true},
      {"invalid", -1, EINVAL, true},        {"network reset", -1, ENETRESET, true},
      {"aborted", -1, ECONNABORTED, true},  {"reset", -1, ECONNRESET, true},
      {"would block", -1, EAGAIN, false},   {"other error", -1, EBADF, false},
      {"timed out", -1, ETIMEDOUT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PeekMeansDead(c.result, c.error), c.dead);
  }
}

// A peer that never reads: buffers shrunk so the bound is reached quickly.
Pair StalledPair(LocalServer& server) {
  Pair pair = Connected(server);
  // With 4096-byte buffers on both sides, a 16 MiB send fills them almost at once and then has to
  // wait on a peer that never reads.
  const int small = 4096;
  ::setsockopt(pair.client.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair.server.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  return pair;
}

TEST(SendAll, GivesUpWhenThePeerStopsReading) {
  LocalServer server;
  Pair pair = StalledPair(server);
  std::vector<std::uint8_t> data(16 * 1024 * 1024, 0x5A);
  const auto started = Clock::now();
  // The send must wait out its 300 ms bound and not return before it, yet stay well under 10 s.
  EXPECT_EQ(pair.client.SendAll(data.data(), data.size(), 300ms), SendStatus::TimedOut);
  const auto took = Clock::now() - started;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
}

TEST(SendAll, StopEventEndsAWaitingSend) {
  LocalServer server;
  Pair pair = StalledPair(server);
  std::vector<std::uint8_t> data(16 * 1024 * 1024, 0x5A);
  ManualResetEvent stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.Set();
  });
  // The 60 s bound is far beyond the test's length, so only the stop event set after 100 ms can
  // end the wait, giving Stopped.
  EXPECT_EQ(pair.client.SendAll(data.data(), data.size(), 60s, &stop), SendStatus::Stopped);
  stopper.join();
}

TEST(SendAll, FailsOnAResetConnection) {
  LocalServer server;
  Pair pair = Connected(server);
  const linger abortive{1, 0};
  ::setsockopt(pair.server.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  pair.server.Close();
  std::vector<std::uint8_t> record(2048, 1);
  EXPECT_TRUE(Eventually([&] { return pair.client.SendAll(record.data(), record.size(), 1s) == SendStatus::Failed; }));
}

TEST(Listener, AcceptWakesOnStopFromAnotherThread) {
  LocalServer server;
  std::optional<StreamSocket> accepted;
  ManualResetEvent returned;
  std::thread acceptor([&] {
    accepted = server.listener.Accept();
    returned.Set();
  });
  std::this_thread::sleep_for(50ms);  // give it time to block; the result does not depend on it
  // Stop from this thread must wake the Accept blocked in the acceptor thread; afterwards Accept
  // returns nothing at once, and IsStopped stays true.
  server.listener.Stop();
  EXPECT_TRUE(returned.WaitFor(5s));
  acceptor.join();
  EXPECT_FALSE(accepted.has_value());
  EXPECT_TRUE(server.listener.IsStopped());
  EXPECT_FALSE(server.listener.Accept().has_value());
}

// Fills a listener's accept queue so that a further connect stays pending.
std::vector<StreamSocket> FillAcceptQueue(const Endpoint& endpoint) {
  // Up to 16 connects, each bounded to 300 ms; the loop stops at the first one that does not
  // complete, which means the queue is full.
  std::vector<StreamSocket> fillers;
  for (int i = 0; i < 16; ++i) {
    StreamSocket socket;
    if (StreamSocket::Connect(endpoint, socket, nullptr, 300ms) != ConnectStatus::Connected) break;
    fillers.push_back(std::move(socket));
  }
  return fillers;
}

TEST(Connect, StopEndsAPendingConnect) {
  // A backlog of 0 keeps the accept queue short, so FillAcceptQueue fills it after a few connects
  // and the next connect stays pending.
  LocalServer server(0);
  const auto fillers = FillAcceptQueue(server.endpoint);
  ManualResetEvent stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.Set();
  });
  StreamSocket socket;
  const auto started = Clock::now();
  // Only the stop set after 100 ms can end this connect before its 60 s bound; it must return
  // Stopped well under 5 s and leave the socket closed.
  EXPECT_EQ(StreamSocket::Connect(server.endpoint, socket, &stop, 60s), ConnectStatus::Stopped);
  EXPECT_LT(Clock::now() - started, 5s);
  stopper.join();
  EXPECT_FALSE(socket.IsOpen());
}

TEST(Connect, BoundEndsAPendingConnect) {
  LocalServer server(0);
  const auto fillers = FillAcceptQueue(server.endpoint);
  StreamSocket socket;
  // With the queue full and no stop event, the 200 ms bound is what ends the connect, giving
  // TimedOut.
  EXPECT_EQ(StreamSocket::Connect(server.endpoint, socket, nullptr, 200ms), ConnectStatus::TimedOut);
}

}  // namespace
}  // namespace orvan::net

namespace orvan::net {
namespace {

// With no client pending, AcceptWithin must wait its full 100 ms and return empty; once a client
// has connected it returns that connection within its bound.
TEST(Listener, AcceptWithinGivesUpAfterItsTimeOut) {
  LocalServer server;
  const auto started = Clock::now();
  EXPECT_FALSE(server.listener.AcceptWithin(100ms).has_value());
  EXPECT_GE(Clock::now() - started, 100ms);
  StreamSocket client;
  ASSERT_EQ(StreamSocket::Connect(server.endpoint, client), ConnectStatus::Connected);
  EXPECT_TRUE(server.listener.AcceptWithin(5s).has_value());
}

}  // namespace
}  // namespace orvan::net
