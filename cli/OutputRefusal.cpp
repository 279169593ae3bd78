/*
 * Turns the verdict on where an output would lie into a message on standard error, and for a job's
 * side file also into a yes or no for the caller.
 */
#include "cli/OutputRefusal.h"

#include <iostream>

namespace tarnvik::cli {

void print_output_refusal(operations::OutputPlace place, const std::string& source, const std::string& output,
                          const std::string& what) {
    switch (place) {
    case operations::OutputPlace::OtherDrive: return;
    case operations::OutputPlace::IsTheSource:
        std::cerr << "tarnvik: the " << what << " is the source itself: " << output << "\n";
        return;
    case operations::OutputPlace::OnSourceDrive:
        std::cerr << "tarnvik: the " << what << " would lie on the drive being read (" << source
                  << "); choose a location on another drive: " << output << "\n";
        return;
    }
}

bool refuse_output_file(const std::string& source, const std::string& output, const std::string& what) {
    const auto check = operations::check_output_file(source, output);
    print_output_refusal(check.place, source, output, what);
    // A file can be rejected although its location is fine. print_output_refusal stayed silent in
    // that case, so the reason is printed here and a refusal over location is not reported twice.
    if (check.place == operations::OutputPlace::OtherDrive && !check.rejected.empty())
        std::cerr << "tarnvik: the " << what << " is refused: " << check.rejected << "\n";
    return !check.ok();
}

}  // namespace tarnvik::cli
