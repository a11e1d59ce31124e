#include <gtest/gtest.h>

#include "net/tag_http.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::NetTest;
using nettest::Outcome;
using testsupport::HttpReply;
using testsupport::HttpResponse;
using testsupport::TLoopbackServer;
using testsupport::TStep;

class HttpProbeTest : public NetTest {};

TEST_F(HttpProbeTest, CompleteResponse) {
  const std::string body(100, 'b');
  TLoopbackServer server(HttpReply(HttpResponse(body, {"Server: loop"})));
  TagHTTP probe;
  nettest::TEventLog log;
  log.Attach(probe);
  probe.SetURL(nettest::LocalUrl(server.Port()));
  EXPECT_EQ(Outcome(probe), "ok");
  EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending", "Receiving(0)", "Receiving",
                                                  "Closed", "Closing", "Closed"}));
  EXPECT_EQ(probe.Body().toStdString(), body);
  ASSERT_EQ(probe.HeaderLines().size(), 4);
}

}  // namespace
