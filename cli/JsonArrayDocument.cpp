/*
 * Streams a JSON object: the constructor writes the head and leaves the array open, add() appends
 * elements, and close() completes the text once, however often it is called.
 */
#include "cli/JsonArrayDocument.h"

namespace tarnvik::cli {

JsonArrayDocument::JsonArrayDocument(std::ostream& out, const nlohmann::json& head, const std::string& array_key)
    : out_(out) {
    out_ << "{\n";
    for (const auto& [key, value] : head.items())
        out_ << "  " << nlohmann::json(key).dump() << ": " << value.dump() << ",\n";
    out_ << "  " << nlohmann::json(array_key).dump() << ": [";
}

JsonArrayDocument::~JsonArrayDocument() { close(); }

void JsonArrayDocument::add(std::string_view element_json) {
    // The separator goes before the element, so no trailing comma is left after the last one.
    out_ << (first_ ? "\n    " : ",\n    ") << element_json;
    first_ = false;
}

void JsonArrayDocument::close() {
    if (closed_) return;
    closed_ = true;
    out_ << (first_ ? "]\n}\n" : "\n  ]\n}\n") << std::flush;
}

}  // namespace tarnvik::cli
