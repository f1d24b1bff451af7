#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/History.h"
#include "core/Text.h"

// A history of 100,000 records loaded and saved through the core, each next to the plain
// reading or writing of the same bytes.
namespace {

namespace fs = std::filesystem;
using zv::operator""_cp1251;

constexpr std::size_t kRecords = 100'000;

zv::HistoryBuffer MakeRecords() {
    const std::string_view words[] = {
        u8"Привет"_cp1251,
        u8"коллеги"_cp1251,
        u8"совещание"_cp1251,
        u8"переносится"_cp1251,
        u8"на"_cp1251,
        u8"завтра,"_cp1251,
        u8"в"_cp1251,
        u8"переговорной"_cp1251,
        u8"№"_cp1251,
        "3.",
        u8"Обед"_cp1251,
        u8"привезли!"_cp1251,
        u8"Сервер"_cp1251,
        u8"будет"_cp1251,
        u8"перезагружен"_cp1251,
        "15:30.",
    };
    const std::string_view tokens[] = {"*",        "BUH-01", "SKLAD",
                                       "DIRECTOR", "WS-117", "OTDEL-KADROV"};
    const zv::RegionalFormats formats;
    zv::HistoryBuffer records;
    unsigned seed = 12345;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (std::size_t i = 0; i < kRecords; ++i) {
        const zv::LocalDateTime when{.year = 2026,
                                     .month = 1 + static_cast<int>(i / 9000 % 12),
                                     .day = 1 + static_cast<int>(i / 300 % 28),
                                     .hour = 8 + static_cast<int>(i / 25 % 10),
                                     .minute = static_cast<int>(i % 60),
                                     .second = static_cast<int>(i * 7 % 60)};
        std::string message;
        const unsigned length = 4 + next(16);
        for (unsigned w = 0; w < length; ++w) {
            if (!message.empty()) message += next(12) == 0 ? "\r\n" : " ";
            message += words[next(std::size(words))];
        }
        records.Append(zv::HistoryRecord(zv::HistoryStamp(when, formats),
                                         tokens[next(std::size(tokens))], message));
    }
    return records;
}

struct Fixture {
    fs::path folder;
    fs::path file;
    zv::HistoryBuffer records = MakeRecords();
    std::string bytes = records.Text();

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "history_bench.XXXXXX").native();
        folder = mkdtemp(pattern.data());
        file = folder / "History.txt";
        zv::SaveHistory(file, records);
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& Data() {
    static Fixture data;
    return data;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Data().bytes.size()));
}

void BM_LoadHistory(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zv::LoadHistory(Data().file));
    SetBytes(state);
}

void BM_LoadBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(Data().file.c_str(), "rb");
        std::string bytes(Data().bytes.size(), '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        std::vector<std::string> lines;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\r' && bytes[i] != '\n') continue;
            lines.emplace_back(bytes, begin, i - begin);
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            begin = i + 1;
        }
        if (begin < bytes.size()) lines.emplace_back(bytes, begin);
        benchmark::DoNotOptimize(lines);
    }
    SetBytes(state);
}

void BM_SaveHistory(benchmark::State& state) {
    for (auto _ : state) zv::SaveHistory(Data().file, Data().records);
    SetBytes(state);
}

void WriteBaseline(benchmark::State& state, bool sync) {
    const fs::path file = Data().folder / "Baseline.txt";
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(Data().bytes.data(), 1, Data().bytes.size(), f);
        if (sync) {
            std::fflush(f);
            fsync(fileno(f));
        }
        std::fclose(f);
    }
    SetBytes(state);
}

void BM_WriteBaseline(benchmark::State& state) {
    WriteBaseline(state, false);
}
void BM_WriteSyncBaseline(benchmark::State& state) {
    WriteBaseline(state, true);
}

void BM_RecordAndSave(benchmark::State& state) {
    zv::HistoryBuffer& records = Data().records;
    const zv::RegionalFormats formats;
    const zv::LocalDateTime when{.year = 2026, .month = 12, .day = 13, .hour = 9, .minute = 5};
    const std::string_view message = u8"Напоминаю:\r\nотчёт до пятницы."_cp1251;
    for (auto _ : state) {
        records.Append(zv::HistoryRecord(zv::HistoryStamp(when, formats), "BUH-01", message));
        zv::SaveHistory(Data().file, records);
        records.RemoveLast();
    }
}

}  // namespace

BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSyncBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
