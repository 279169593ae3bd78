// tarnvik devices: list the drives with identity, geometry, volumes and health; with --watch,
// then follow arrivals and removals until interrupted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "common/CapacityText.h"
#include "operations/Drives.h"

namespace tarnvik::cli {
namespace {

// A record counts as accessible when it is not marked unreadable and at least one of model, size
// and bus is known. An empty model, size 0 and an unknown bus together mean inaccessible even
// without the mark; a nonzero size alone is enough to pass.
bool accessible(const dal::DeviceRecord& r) {
    return !r.unreadable &&
           (!r.info.model.empty() || r.info.geometry.size_bytes != 0 || r.info.bus != dal::BusType::Unknown);
}

// Health as JSON. The state is worked out from the record by derive_health_state, the same call
// print_record uses, so both outputs agree. The fields are written even when available is false,
// so a reader should look at that key first.
nlohmann::json health_json(const dal::DeviceHealth& h) {
    nlohmann::json attributes = nlohmann::json::array();
    // The two flag bytes are joined with the low byte first: flags[0] = 0x33 and flags[1] = 0x01
    // give 0x0133, printed as 307.
    for (const auto& a : h.attributes)
        attributes.push_back({{"id", a.id},
                              {"flags", (a.flags[1] << 8) | a.flags[0]},
                              {"current", a.current},
                              {"worst", a.worst},
                              {"raw", a.raw}});
    return {{"available", h.available},
            {"state", dal::health_state_name(dal::derive_health_state(h))},
            {"attributes", attributes},
            {"critical_warning", h.critical_warning},
            {"media_errors", h.media_errors},
            {"percentage_used", h.percentage_used},
            {"data_units_read", h.data_units_read},
            {"data_units_written", h.data_units_written},
            {"reallocated_flag", h.reallocated_flag},
            {"pending_flag", h.pending_flag},
            {"uncorrectable_flag", h.uncorrectable_flag}};
}

// The full record of one drive, used for the list and for the events of --watch alike, so a change
// of keys here shows in both. Inaccessible drives get the same keys, with accessible set to false.
nlohmann::json record_json(const dal::DeviceRecord& r) {
    const auto& i = r.info;
    const auto& g = i.geometry;
    nlohmann::json volumes = nlohmann::json::array();
    for (const auto& v : r.volumes) {
        nlohmann::json j = {{"volume_path", v.volume_path},
                            {"label", v.label},
                            {"file_system", v.file_system},
                            {"start_offset", v.start_offset},
                            {"length", v.length}};
        // A missing letter becomes null. A present one is wrapped in a string of one character,
        // because json stores a bare char as a number: 'C' would come out as 67.
        j["drive_letter"] = v.drive_letter ? nlohmann::json(std::string(1, *v.drive_letter)) : nlohmann::json();
        volumes.push_back(j);
    }
    return {{"physical_path", i.physical_path},
            {"accessible", accessible(r)},
            {"model", i.model},
            {"serial", i.serial},
            {"firmware_revision", i.firmware_revision},
            {"bus", dal::bus_type_name(i.bus)},
            {"media_kind", dal::media_kind_name(i.media_kind)},
            {"geometry",
             {{"size_bytes", g.size_bytes},
              {"sector_count", g.sector_count},
              {"logical_sector_size", g.logical_sector_size},
              {"physical_sector_size", g.physical_sector_size},
              {"is_512e", g.is_512e}}},
            {"trim_enabled", i.trim_enabled},
            {"incurs_seek_penalty", i.incurs_seek_penalty},
            {"volumes", volumes},
            {"health", health_json(r.health)}};
}

void print_record(std::ostream& out, const dal::DeviceRecord& r) {
    const auto& i = r.info;
    const auto& g = i.geometry;
    out << i.physical_path << "\n";
    // An inaccessible drive gets its path and one reason, without the empty fields. The reason
    // depends on the rights of this process: with the rights to read drives, it was the system
    // that refused.
    if (!accessible(r)) {
        out << (operations::can_read_drives()
                    ? "  cannot be opened (the system refused to open it for reading)\n"
                    : "  cannot be opened (reading drives needs root or Administrator rights)\n");
        return;
    }
    out << "  Model:       " << i.model << "\n"
        << "  Serial:      " << i.serial << "\n"
        << "  Firmware:    " << i.firmware_revision << "\n"
        << "  Bus:         " << dal::bus_type_text(i.bus) << " (" << dal::bus_type_name(i.bus) << ")\n"
        << "  Medium:      " << dal::media_kind_name(i.media_kind) << "\n"
        << "  Capacity:    " << g.size_bytes << " bytes (" << capacity_text(g.size_bytes) << "), " << g.sector_count
        << " sectors of " << g.logical_sector_size << " bytes, physical " << g.physical_sector_size
        << (g.is_512e ? " (512e)" : "") << "\n"
        << "  TRIM:        " << (i.trim_enabled ? "yes" : "no") << "\n"
        << "  Seek penalty: " << (i.incurs_seek_penalty ? "yes" : "no") << "\n";
    const auto& h = r.health;
    out << "  Health:      " << dal::health_state_name(dal::derive_health_state(h));
    if (!h.available) {
        out << " (no health data)\n";
    } else {
        out << "\n";
        // Drives with an attribute table get that table; the others get the counters line instead.
        // The three yes/no flags after it are printed in both cases.
        if (!h.attributes.empty()) {
            out << "    ID  CUR WORST RAW\n";
            for (const auto& a : h.attributes) {
                char line[64];
                // The field widths put the values under the titles ID, CUR, WORST and RAW, at
                // columns 4, 8, 12 and 18. A 64-bit raw value has at most 20 digits and fits in
                // the buffer.
                std::snprintf(line, sizeof line, "    %-3u %-3u %-5u %llu\n", a.id, a.current, a.worst,
                              static_cast<unsigned long long>(a.raw));
                out << line;
            }
        } else {
            // The int casts make these print as numbers even if a field is one byte wide, which a
            // stream would write as a character.
            out << "    critical warning " << int(h.critical_warning) << ", " << int(h.percentage_used)
                << "% used, media errors " << h.media_errors << ", data units read " << h.data_units_read
                << ", written " << h.data_units_written << "\n";
        }
        out << "    reallocated " << (h.reallocated_flag ? "yes" : "no") << ", pending "
            << (h.pending_flag ? "yes" : "no") << ", uncorrectable " << (h.uncorrectable_flag ? "yes" : "no") << "\n";
    }
    if (r.volumes.empty()) {
        out << "  Volumes:     none found\n";
    } else {
        out << "  Volumes:\n";
        // A volume without a path is shown as not mounted; an empty file system or label is left
        // out, while offset and length are printed for each volume.
        for (const auto& v : r.volumes)
            out << "    " << (v.volume_path.empty() ? "(not mounted)" : v.volume_path)
                << (v.file_system.empty() ? "" : "  " + v.file_system)
                << (v.label.empty() ? "" : "  label \"" + v.label + "\"") << "  offset " << v.start_offset
                << ", length " << v.length << "\n";
    }
}

// Written by the signal handler and polled by watch. volatile sig_atomic_t is a type the language
// lets a handler assign to; the handler does nothing more, since printing or locking is not
// allowed there.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) { interrupted = 1; }

// Prints the list, then events until SIGINT or SIGTERM. Watching starts before the list is
// printed, so a drive that arrives during the printing is reported after it. An interrupt is the
// only normal way out, hence the fixed exit code.
int watch(dal::DeviceEnumerator& enumerator, bool json, const std::function<void()>& print_list) {
    // Cleared before the handlers are installed; clearing it afterwards could wipe out a signal
    // that had just come in.
    interrupted = 0;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    // Shared with the event callback, which holds its own copy, so the mutex lives as long as the
    // callback does.
    auto out_mutex = std::make_shared<std::mutex>();
    // The list goes out first: events that arrive while it is printed wait for the lock.
    std::unique_lock hold(*out_mutex);
    // Holds the lock for a whole event, so that the lines of two records cannot mix. Each event is
    // flushed at once, which lets a program reading through a pipe see it without delay.
    enumerator.start_watching([json, out_mutex](const dal::EnumerationEvent& e) {
        std::lock_guard lock(*out_mutex);
        const bool added = e.kind == dal::EnumerationEvent::Added;
        if (json) {
            std::cout
                << nlohmann::json{{"event", added ? "added" : "removed"}, {"device", record_json(e.device)}}.dump()
                << std::endl;
        } else if (added) {
            std::cout << "Added: ";
            print_record(std::cout, e.device);
            std::cout << std::flush;
        } else {
            // The text of a removal names only the path; the JSON event carries the whole record.
            std::cout << "Removed: " << e.device.info.physical_path << std::endl;
        }
    });
    print_list();
    // Has to come before the waiting loop: with the lock still held, each event would block in the
    // callback.
    hold.unlock();
    // Events arrive on the watcher's thread; this one only waits to be interrupted.
    while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    enumerator.stop_watching();
    return kExitCancelled;
}

}  // namespace

void add_devices_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("devices", "List drives with identity, geometry, volumes and health");
    // Both flags are shared with the callback, because CLI11 writes to them at parsing time, after
    // this function has returned.
    auto json = std::make_shared<bool>(false);
    auto follow = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Print JSON (with --watch: one JSON object per line)");
    cmd->add_flag("--watch", *follow, "Then print each arrival and removal until interrupted");
    cmd->callback([&exit_code, json, follow] {
        // Only a warning, and the listing goes on. It goes to stderr, so the JSON on stdout can
        // still be parsed.
        if (!operations::can_read_drives())
            std::cerr << "tarnvik: this process may not read drives (run as root or Administrator); "
                         "drives that cannot be opened are listed as inaccessible\n";
        // Owns the enumerator used below, so it must stay in scope until watch has returned.
        const auto drives = operations::machine_drives();
        dal::DeviceEnumerator& enumerator = *drives;
        const auto devices = enumerator.enumerate();
        // Prints the snapshot taken above and does not enumerate again. It refers to locals of
        // this callback, so it may be called only while the callback runs.
        auto print_list = [&] {
            if (*json) {
                nlohmann::json list = nlohmann::json::array();
                for (const auto& d : devices) list.push_back(record_json(d));
                // With --watch the list is one compact line marked "enumerated", to fit the
                // one-object-per-line stream of events; alone it is indented for reading.
                if (*follow)
                    std::cout << nlohmann::json{{"event", "enumerated"}, {"devices", list}}.dump() << std::endl;
                else std::cout << nlohmann::json{{"devices", list}}.dump(2) << "\n";
            } else {
                for (const auto& d : devices) print_record(std::cout, d);
                if (devices.empty()) std::cout << "No drives found\n";
                std::cout << std::flush;
            }
        };
        if (*follow) {
            exit_code = watch(enumerator, *json, print_list);
        } else {
            print_list();
            exit_code = kExitOk;
        }
    });
}

}  // namespace tarnvik::cli
