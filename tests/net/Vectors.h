#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ipmsg/Crypto.h"

// The known answers of data/crypto_vectors.txt, written by Python's cryptography
// (data/crypto_vectors.py): a record a line, a name followed by hex fields ("-" for none).
// ZAVORORA_TEST_DATA names the folder.
namespace zv::ipmsg::vectors {

inline std::string Bytes(std::string_view hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

struct Vector {
    std::string name;
    std::vector<std::string> fields;
};

inline const std::vector<Vector>& All() {
    static const std::vector<Vector> vectors = [] {
        std::vector<Vector> read;
        std::ifstream in(ZAVORORA_TEST_DATA "/crypto_vectors.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            Vector entry;
            words >> entry.name;
            for (std::string hex; words >> hex;) entry.fields.push_back(Bytes(hex));
            read.push_back(entry);
        }
        return read;
    }();
    return vectors;
}

// The fields of every record named `name`; throws when there is none.
inline std::vector<std::vector<std::string>> Fields(std::string_view name) {
    std::vector<std::vector<std::string>> found;
    for (const auto& v : All())
        if (v.name == name) found.push_back(v.fields);
    if (found.empty())
        throw std::runtime_error("No " + std::string(name) + " in crypto_vectors.txt");
    return found;
}

inline std::string Field(std::string_view name) {
    return Fields(name).front().at(0);
}

// Python's two keys: "key", and "other_key", loaded once (each load signs a probe).
inline const RsaKeyPair& PythonKey() {
    static const RsaKeyPair key = RsaKeyPair::Load(Field("key"));
    return key;
}

inline const RsaKeyPair& OtherKey() {
    static const RsaKeyPair key = RsaKeyPair::Load(Field("other_key"));
    return key;
}

}  // namespace zv::ipmsg::vectors
