// The API reference page under /docs on the running service: the page, its files and the
// reference itself with their media types, revalidation by ETag, no token even with protectorg,
// and the setting that removes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/api_contract.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace {

using testsupport::Call;
using testsupport::ServiceProcess;

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(HR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReferencePageTest : public ::testing::Test {
 protected:
  // The token check guards every group it can: the page must stay readable regardless.
  static void SetUpTestSuite() {
    svc_ = ServiceProcess::StartDefault("", "  protectorg: true\n").release();
  }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  void SetUp() override {
    if (!HR_DOCS_BUNDLED) GTEST_SKIP() << "built without the page (-DHR_DOCS=OFF)";
  }
  static ServiceProcess* svc_;
};
ServiceProcess* ReferencePageTest::svc_ = nullptr;

TEST_F(ReferencePageTest, ServesThePageItsFilesAndTheReference) {
  struct Case {
    std::string path;
    std::string type;
    std::string contains;  // a part of the body that shows it is the right file
  };
  const Case cases[] = {
      {"/docs/", "text/html; charset=utf-8", "<script src=\"./swagger-initializer.js\""},
      // The viewer's initializer reads our reference, and never the online validator.
      {"/docs/swagger-initializer.js", "text/javascript; charset=utf-8",
       "url: \"openapi.yaml\",\n    validatorUrl: \"none\","},
      {"/docs/swagger-ui-bundle.js", "text/javascript; charset=utf-8", "SwaggerUIBundle"},
      {"/docs/swagger-ui.css", "text/css; charset=utf-8", ".swagger-ui"},
      {"/docs/favicon-32x32.png", "image/png", "\x89PNG"},
      {"/docs/openapi.yaml", "application/yaml", "openapi: 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = Call(svc_->port(), "GET", c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), c.type);
    EXPECT_NE(r.body.find(c.contains), std::string::npos);
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.Header("ETag").size(), 22u) << r.Header("ETag");
  }
  // The reference as the checkout has it, byte for byte.
  EXPECT_EQ(Call(svc_->port(), "GET", "/docs/openapi.yaml").body, SourceFile("docs/openapi.yaml"));
  // The page's links are relative: without the slash they would miss the folder.
  const auto bare = Call(svc_->port(), "GET", "/docs");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.Header("Location"), "/docs/");
}

TEST_F(ReferencePageTest, AnUnchangedFileIsNotSentAgain) {
  const auto first = Call(svc_->port(), "GET", "/docs/swagger-ui.css");
  const std::string etag = first.Header("ETag");
  ASSERT_FALSE(etag.empty());
  struct Case {
    std::string if_none_match;
    int status;
  };
  const Case cases[] = {
      {etag, 304},
      {"\"other\", W/" + etag, 304},
      {"*", 304},
      {"\"other\"", 200},
      {etag.substr(0, etag.size() - 2) + "\"", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    const auto r =
        Call(svc_->port(), "GET", "/docs/swagger-ui.css", "", {{"If-None-Match", c.if_none_match}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("ETag"), etag);
    EXPECT_EQ(r.body, c.status == 304 ? "" : first.body);
  }
}

TEST(ReferencePageOff, RoutesAreAbsent) {
  auto svc = ServiceProcess::StartDefault("", "  docs: false\n");
  for (const std::string path : {"/docs", "/docs/", "/docs/openapi.yaml", "/docs/swagger-ui.css"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Call(svc->port(), "GET", path).status, 404);
  }
}

// Routes their settings turn off answer as the reference documents them, not as an answer it
// leaves out.
TEST(RoutesSwitchedOff, AnswerAsTheReferenceDocuments) {
  auto svc = ServiceProcess::StartDefault("", "  docs: false\n  metrics: off\n");
  for (const std::string path : {"/metrics", "/docs/openapi.yaml"}) {
    SCOPED_TRACE(path);
    const auto r = Call(svc->port(), "GET", path);
    EXPECT_EQ(r.status, 404);
    const auto errors =
        testsupport::AnswerErrors("GET", path, r.status, r.Header("Content-Type"), r.body);
    ASSERT_TRUE(errors.has_value()) << "the reference leaves this answer out";
    EXPECT_TRUE(errors->empty()) << errors->front();
  }
}

}  // namespace
