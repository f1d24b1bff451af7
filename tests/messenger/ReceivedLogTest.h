#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/TestFolder.h"
#include "tools/messenger/ReceivedLog.h"

// What the received log's tests on every system share: the entries of the golden log (older
// ones without a trust word, as earlier versions wrote them, then newer ones with it) and
// a fresh folder for the log.
namespace zv::messenger {

inline const std::vector<LogEntry> kGoldenEntries = {
    {"2026-05-01T09:15:02+03:00", "buh-pc", "Бухгалтерия", "ivanova", "192.168.1.20",
     "Добрый день!\nОтчёт готов."},
    {"2026-05-01T09:16:40+03:00", "laptop", "", "root", "10.0.0.7", ""},
    {"2026-05-01T23:59:59-09:30", "srv-1", "Журнал", "admin", "10.1.2.3",
     "столбцы:\tа\tб\n\n<b>итог</b> \u241B[31m\n"},
    {"2026-05-02T08:00:00+03:00", "buh-pc", "Бухгалтерия", "ivanova", "192.168.1.20", "Подписано.",
     "verified"},
    {"2026-05-02T08:01:00+03:00", "laptop", "", "root", "10.0.0.7", "", "plain"},
};

class ReceivedLogTest : public zv::test::TestFolder {
protected:
    std::vector<LogEntry> Stored() const { return ParseLog(zv::test::ReadBytes(path_)); }

    std::filesystem::path path_;
};

}  // namespace zv::messenger
