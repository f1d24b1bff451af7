#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace zv {

// The history list's records. The history file's bytes stay as they were read and its lines
// are handed out as views into them; only records added later are strings of their own. The
// start of every 64th line is kept, and a line is found by walking from the one before it,
// so that a long history costs one read, one pass over its bytes and next to nothing per
// line, and a line, a few microseconds.
class HistoryBuffer {
public:
    HistoryBuffer() = default;

    // The lines of `file`, broken as ForEachLine does.
    explicit HistoryBuffer(FileBytes file);

    std::size_t Count() const { return fileLines_ + added_.size(); }

    // The line at `index`, valid until the buffer next changes.
    std::string_view operator[](std::size_t index) const;

    // Calls `line(text)` for every line, in order.
    template <typename F>
    void ForEach(F&& line) const {
        const std::string_view text = FileText();
        ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
            line(text.substr(begin, end - begin));
        });
        for (const std::string& added : added_) line(std::string_view(added));
    }

    // The length in bytes of the longest line; 0 when there is none.
    std::size_t LongestLine() const { return longest_; }

    // Whether some line holds `byte`; found with one fast search, not byte by byte.
    bool Holds(char byte) const;

    void Append(std::string line);
    // Takes the last line away; there must be one.
    void RemoveLast();
    void Clear();

    // Every line followed by CR LF, as the history file keeps them.
    std::string Text() const;

private:
    static constexpr std::size_t kMarkEvery = 64;

    // The file's lines with their breaks; what followed a NUL, or a line taken away, is left
    // out.
    std::string_view FileText() const { return {file_.data.get(), fileSize_}; }

    FileBytes file_;
    std::size_t fileSize_ = 0;
    std::size_t fileLines_ = 0;
    // Where lines 0, 64, 128 and so on of the file start.
    std::vector<std::size_t> marks_;
    std::vector<std::string> added_;
    std::size_t longest_ = 0;
};

}  // namespace zv
