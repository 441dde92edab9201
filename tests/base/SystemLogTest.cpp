#include "base/EException.h"
#include "base/EFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace {

TEST(SystemLog, ExceptionWritesOneErrorEntry)
{
    qtest::SyslogListener listener;
    const std::string message = "Errore : 100% %s %n sicuro";
    try {
        throw EException(message, 1);
    } catch (const EException& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_STREQ(e.what(), std::exception().what()) << "the message is not kept";
    }
    const std::vector<qtest::SyslogEntry> entries = listener.receive();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(entries[0].ident, "quorvane");
    EXPECT_EQ(entries[0].message, message) << "the message is never taken as a format";
}

TEST(SystemLog, CreationDateOfAMissingFile)
{
    qtest::SyslogListener listener;
    EXPECT_EQ(EFile("/no/such/file").getCreationDate(), "");
    const std::vector<qtest::SyslogEntry> entries = listener.receive();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(entries[0].message, "Impossibile leggere gli attributi del file '/no/such/file'!");
}

} // namespace
