// Instrument traffic never goes through a proxy: with every proxy variable
// of the environment naming a proxy that takes connections and drops them,
// a session opens, writes and reads as it does without them, and the proxy
// never sees a connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::PqmCard;
using instrument_test::PqmCards;

// A listener that accepts every connection, counts it and closes it at once.
class DroppingProxy {
 public:
  DroppingProxy() : address(ohmlane_test::claimLoopbackHost()) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    socklen_t size = sizeof where;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&where), size) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
      ADD_FAILURE() << "proxy listener";
    }
    port = ntohs(where.sin_port);
    worker = std::thread([this] {
      while (!stopping) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        const int accepted = ::accept(listener, nullptr, nullptr);
        if (accepted < 0) continue;
        ++connections;
        ::close(accepted);
      }
    });
  }
  ~DroppingProxy() {
    stopping = true;
    worker.join();
    ::close(listener);
  }
  std::string url() const { return "http://" + address + ":" + std::to_string(port); }

  std::atomic<int> connections{0};

 private:
  std::string address;
  int listener = -1;
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread worker;
};

TEST(HttpProxyEnvironment, InstrumentTrafficIgnoresEveryProxyVariable) {
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104", 2)}, {"slot2_1", PqmCard("PQM-2104", 2)}}};
  DroppingProxy proxy;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, proxy.url().c_str(), 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");

  ImpOhmlane driver;
  ASSERT_EQ(instrument_test::failureOf([&] { driver.Initialize(cards.resource(), true, true, "Cache=False"); }),
            instrument_test::Failure(0, "no failure"));
  auto& ch = *driver.Channels->get_Item("CH102");
  ch.put_Output(42.5);
  double ohms = 0;
  ch.get_Output(&ohms);
  EXPECT_EQ(ohms, 42.5);
  EXPECT_EQ(cards.host.card("slot2_1").channels.at(1).resistance, 42.5);
  driver.Close();
  EXPECT_EQ(proxy.connections.load(), 0);
}

}  // namespace
