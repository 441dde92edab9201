// The Java step that both engines run: its output stands only when Java was started, ended
// by itself, and left it; otherwise what it may have written goes, and the step's failure is
// thrown.
#include "engines/CEngineRun.h"

#include "base/CFailure.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class CEngineRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qtest::writeFile(dir / "in/a.tel", "body\n");
        qtest::makeDirs(dir / "java/linux/17/bin");
        ASSERT_EQ(symlink(qtest::javaExecutable().c_str(), (dir / "java/linux/17/bin/java").c_str()), 0);
    }

    // Runs the step with the runtime of `version`; the failure's text, or "" for a success,
    // and what the debug log (standard output here) got.
    std::string runStep(const std::string& version, const std::string& arguments, std::string& log)
    {
        const std::string base = dir.path() + "/";
        CEngineRun run(CTreeLayout(EFolder(base)), EFile(dir / "in/a.tel"));
        EXPECT_FALSE(run.interrupted());
        testing::internal::CaptureStdout();
        std::string failure;
        run.useJava(base, version);
        const CEngineRun::JavaStep step{"JAVA DGN",        "DGN", CJavaArguments(arguments),
                                        {EFile(output())}, "DGN", "failure"};
        try {
            run.runJava(step);
        } catch (const CFailure& failed) {
            failure = failed.what();
        }
        log = testing::internal::GetCapturedStdout();
        return failure;
    }
    std::string output() const { return dir / "in/a.dgn"; }

    qtest::TempDir dir;
};

TEST_F(CEngineRunTest, AStartedJavaThatLeftItsOutputSucceeds)
{
    std::string log;
    const std::string probe = qtest::fixtureJarDir() + "/probe.jar";
    EXPECT_EQ(runStep("17", "-cp \"" + probe + "\" JavaProbe \"record:" + output() + "\"", log), "") << log;
    EXPECT_TRUE(qtest::exists(output())) << log;
    EXPECT_TRUE(qtest::contains(log, "Il comando JAVA DGN e' terminato con codice di uscita 0.\n")) << log;
}

// An output that stands where Java never started was put there by another program: it is no
// output of this step, and it goes.
TEST_F(CEngineRunTest, AStepWhoseJavaNeverStartedFailsWhateverStands)
{
    qtest::removeAll(dir / "java");
    qtest::writeFile(output(), "written by another program\n");
    std::string log;
    EXPECT_EQ(runStep("17", "-version", log), "failure");
    EXPECT_FALSE(qtest::exists(output())) << log;
    EXPECT_TRUE(qtest::contains(log, "Impossibile avviare il comando JAVA DGN.\n"
                                     "Errore nella generazione del file DGN '"
                                         + output()
                                         + "', per maggiori dettagli provare a lanciare il comando JAVA "
                                           "direttamente da shell.\n"))
        << log;
    EXPECT_TRUE(qtest::exists(dir / "in/a.tel")) << "the input is never removed";
}

} // namespace
