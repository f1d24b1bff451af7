#include "core/HistoryBuffer.h"

#include <algorithm>
#include <cstring>

namespace zv {

HistoryBuffer::HistoryBuffer(FileBytes file) : file_(std::move(file)) {
    ForEachLine(file_.View(), [&](std::size_t begin, std::size_t end, std::size_t next) {
        if (fileLines_ % kMarkEvery == 0) marks_.push_back(begin);
        ++fileLines_;
        longest_ = std::max(longest_, end - begin);
        fileSize_ = next;
    });
}

std::string_view HistoryBuffer::operator[](std::size_t index) const {
    if (index >= fileLines_) return added_[index - fileLines_];
    // The lines from the mark up to the next one, or to the end of the file's lines.
    const std::size_t mark = index / kMarkEvery;
    const std::size_t from = marks_[mark];
    const std::size_t to = mark + 1 < marks_.size() ? marks_[mark + 1] : fileSize_;
    const std::string_view span = FileText().substr(from, to - from);
    std::string_view found;
    std::size_t walked = mark * kMarkEvery;
    ForEachLine(span, [&](std::size_t begin, std::size_t end, std::size_t) {
        if (walked++ == index) found = span.substr(begin, end - begin);
    });
    return found;
}

bool HistoryBuffer::Holds(char byte) const {
    const std::string_view text = FileText();
    // A break's CR or LF lies between lines, not in one.
    const bool inFile = byte != '\r' && byte != '\n' && !text.empty() &&
                        std::memchr(text.data(), byte, text.size()) != nullptr;
    return inFile || std::any_of(added_.begin(), added_.end(), [byte](const std::string& line) {
               return line.find(byte) != std::string::npos;
           });
}

void HistoryBuffer::Append(std::string line) {
    longest_ = std::max(longest_, line.size());
    added_.push_back(std::move(line));
}

void HistoryBuffer::RemoveLast() {
    if (!added_.empty()) {
        added_.pop_back();
    } else {
        fileSize_ = static_cast<std::size_t>((*this)[fileLines_ - 1].data() - file_.data.get());
        --fileLines_;
        if (fileLines_ % kMarkEvery == 0) marks_.pop_back();
    }
    longest_ = 0;
    ForEach([this](std::string_view line) { longest_ = std::max(longest_, line.size()); });
}

void HistoryBuffer::Clear() {
    *this = HistoryBuffer();
}

std::string HistoryBuffer::Text() const {
    std::string text;
    // Each break grows to CR LF at most.
    std::size_t size = fileSize_ + fileLines_;
    for (const std::string& line : added_) size += line.size() + 2;
    text.reserve(size);
    ForEach([&text](std::string_view line) {
        text += line;
        text += "\r\n";
    });
    return text;
}

}  // namespace zv
