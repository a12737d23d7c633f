#include <gtest/gtest.h>

#include <new>
#include <string>

#include "run/run.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

// Without memory even for the module's name, the run shows the text made as
// the program loads. It must be the very report the builder makes for that
// situation, in the host's form: the error that nothing was changed, at
// offset 0, in the module under its usual name.
TEST(ErrorReportTest, TheLastResortReportIsTheBuildersReport) {
  class NoMemoryAtAll : public MemoryPlatform {
   public:
    std::string ModuleName() override { throw std::bad_alloc(); }
  };
  for (const ReportForm form : {ReportForm::kWindows, ReportForm::kCommandLine}) {
    NoMemoryAtAll os;
    os.report_form = form;
    EXPECT_EQ(Main(os, os), 1);
    ASSERT_EQ(os.error_reports.size(), 1u);

    MemoryPlatform builder;
    builder.code_offset = 0;
    builder.report_form = form;
    const EOutOfMemory error("Out of memory; nothing was changed", nullptr);
    EXPECT_EQ(os.error_reports[0], FormatErrorReport(builder, error));
  }
}

// A command-line tool's report is one line: the program's name, the message
// and the notes with the full stop, and none of Windows's class and offset.
TEST(ErrorReportTest, TheCommandLineFormIsOneLineOfTheMessage) {
  MemoryPlatform os;
  os.report_form = ReportForm::kCommandLine;
  const EFOpenError error("Cannot open file \"/drive/AUTOEXEC.BAT\". No such file", nullptr);
  EXPECT_EQ(FormatErrorReport(os, error),
            "Zelvor: Cannot open file \"/drive/AUTOEXEC.BAT\". No such file.\n");
  EXPECT_EQ(FormatErrorReport(os, error, "; CONFIG.SYS was put back."),
            "Zelvor: Cannot open file \"/drive/AUTOEXEC.BAT\". No such file; CONFIG.SYS was put "
            "back.\n");

  os.files.clear();
  EXPECT_EQ(Main(os, os), 1);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_EQ(os.error_reports[0].rfind("Zelvor: Cannot open file ", 0), 0u) << os.error_reports[0];
  EXPECT_EQ(os.error_reports[0].find('\r'), std::string::npos);
  EXPECT_EQ(os.error_reports[0].find("EFOpenError"), std::string::npos);
}

}  // namespace
}  // namespace zelvor
