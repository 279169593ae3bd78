// A JSON document whose one array grows with the volume (the entries of a scan): its small
// fields are written first, then each element as soon as it is serialised, so that the whole
// document is never held in memory.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnvik::cli {

class JsonArrayDocument {
public:
    // Writes "{", the members of head (an object) and the opening of the array named array_key.
    JsonArrayDocument(std::ostream& out, const nlohmann::json& head, const std::string& array_key);
    JsonArrayDocument(const JsonArrayDocument&) = delete;
    JsonArrayDocument& operator=(const JsonArrayDocument&) = delete;
    ~JsonArrayDocument();

    // One element of the array, already serialised, on a line of its own.
    void add(std::string_view element_json);
    // Ends the array and the document; the destructor does it when it was not done.
    void close();

private:
    std::ostream& out_;
    bool first_ = true;
    bool closed_ = false;
};

}  // namespace tarnvik::cli
