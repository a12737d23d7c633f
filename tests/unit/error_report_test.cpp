#include <gtest/gtest.h>

#include <new>
#include <string>

#include "run/run.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

// Without memory even for the module's name, the run shows the text made as
// the program loads. It must be the very report the builder makes for that
// situation: the error that nothing was changed, at offset 0, in the module
// under its usual name.
TEST(ErrorReportTest, TheLastResortReportIsTheBuildersReport) {
  class NoMemoryAtAll : public MemoryPlatform {
   public:
    std::string ModuleName() override { throw std::bad_alloc(); }
  };
  NoMemoryAtAll os;
  EXPECT_EQ(Main(os, os), 1);
  ASSERT_EQ(os.error_reports.size(), 1u);

  MemoryPlatform builder;
  builder.code_offset = 0;
  const EOutOfMemory error("Out of memory; nothing was changed", nullptr);
  EXPECT_EQ(os.error_reports[0], FormatErrorReport(builder, error));
}

}  // namespace
}  // namespace zelvor
