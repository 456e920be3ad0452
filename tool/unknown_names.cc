#include "tool/unknown_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "base/shown_text.h"

namespace trelm::tool {
namespace {

// The edit distance of two names (insertions, deletions, substitutions).
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<const CLI::App*> subcommands_of(const CLI::App& command) {
    return command.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<std::string> subcommand_names(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* sub : subcommands_of(command)) names.push_back(sub->get_name());
    return names;
}

// The option of command that name ("--period", "-h") names, or nullptr.
const CLI::Option* option_named(const CLI::App& command, const std::string& name) {
    for (const CLI::Option* option : command.get_options())
        if (!option->get_lnames().empty() || !option->get_snames().empty())
            if (option->check_name(name)) return option;
    return nullptr;
}

std::vector<std::string> option_names(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

bool has_positionals(const CLI::App& command) {
    for (const CLI::Option* option : command.get_options())
        if (option->get_lnames().empty() && option->get_snames().empty()) return true;
    return false;
}

// Whether arg is an option's name: it begins with '-' and is not a negative number ("-1").
bool is_option_word(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
    return all;
}

void said(std::ostream& err, const std::string& what, const std::string& given, const std::string& nearest) {
    err << what << " \"" << base::shown_text(given) << "\"";
    if (!nearest.empty()) err << "; did you mean \"" << nearest << "\"?";
    err << "\n";
}

} // namespace

std::string nearest_name(const std::string& given, const std::vector<std::string>& names) {
    std::string nearest;
    std::size_t best = std::string::npos;
    for (const std::string& name : names) {
        const std::size_t distance = edit_distance(given, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return best <= std::max<std::size_t>(2, given.size() / 2) ? nearest : "";
}

CLI::App* subcommand_named(const CLI::App& command, const std::string& name) {
    for (const CLI::App* sub : subcommands_of(command))
        if (sub->check_name(name)) return const_cast<CLI::App*>(sub);
    return nullptr;
}

bool report_unknown_name(const CLI::App& app, const std::vector<std::string>& args, std::ostream& err) {
    const CLI::App* command = &app;
    std::string path = "trelm";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return false;
        if (is_option_word(arg)) {
            const std::string name = arg.substr(0, arg.find('='));
            const CLI::Option* option = option_named(*command, name);
            if (option == nullptr) {
                said(err, path + ": unknown option", name, nearest_name(name, option_names(*command)));
                err << "(trelm help" << path.substr(5) << " lists its options)\n";
                return true;
            }
            // The option's values follow it unless given with "=": one, or all up to the next option.
            if (name.size() == arg.size() && option->get_type_size_max() > 0) {
                const bool many = option->get_items_expected_max() > 1;
                while (i + 1 < args.size() && !is_option_word(args[i + 1])) {
                    ++i;
                    if (!many) break;
                }
            }
            continue;
        }
        if (CLI::App* sub = subcommand_named(*command, arg)) {
            command = sub;
            path += " " + sub->get_name();
            continue;
        }
        if (has_positionals(*command) || subcommands_of(*command).empty()) continue;
        said(err, path + ": unknown command", arg, nearest_name(arg, subcommand_names(*command)));
        if (command == &app)
            err << "The commands: " << joined(subcommand_names(*command)) << " (trelm help COMMAND tells more)\n";
        else
            err << "The commands of " << path << ": " << joined(subcommand_names(*command)) << " (trelm help" << path.substr(5)
                << " tells more)\n";
        return true;
    }
    return false;
}

} // namespace trelm::tool
