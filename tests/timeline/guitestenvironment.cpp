#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The one QApplication of the GUI tests: fonts, text drawing and widgets need
// it. It lives from before the first test to after the last, on the main thread.
class CGuiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[18] = "vantor4_gui_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new CGuiTestEnvironment);

}  // namespace
