#include "tool/cli_docs.h"

#include <sstream>
#include <vector>

namespace trelm::tool {
namespace {

std::vector<const CLI::App*> subcommands_of(const CLI::App& command) {
    return command.get_subcommands([](const CLI::App*) { return true; });
}

bool is_positional(const CLI::Option& option) { return option.get_lnames().empty() && option.get_snames().empty(); }

// The values an option takes when they are a list ("{table,csv,json}" in its type), else none.
std::vector<std::string> choices_of(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const std::size_t open = type.find('{');
    const std::size_t close = type.find('}', open);
    std::vector<std::string> choices;
    if (open == std::string::npos || close == std::string::npos) return choices;
    std::stringstream list(type.substr(open + 1, close - open - 1));
    for (std::string choice; std::getline(list, choice, ',');) choices.push_back(choice);
    return choices;
}

// text safe in a man page line: backslashes written \e, a leading . or ' kept from being a
// request, and - as the minus that man(7) wants in option names.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string roff_lines(const std::string& text) {
    std::string out;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
        out += roff(line) + "\n";
    }
    return out;
}

std::string option_label(const CLI::Option& option) {
    std::string label;
    for (const std::string& name : option.get_snames()) label += (label.empty() ? "" : ", ") + std::string("\\fB\\-") + roff(name) + "\\fR";
    for (const std::string& name : option.get_lnames())
        label += (label.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + roff(name) + "\\fR";
    if (option.get_type_size_max() > 0) {
        std::string type = option.get_type_name();
        type = type.substr(0, type.find(':'));
        label += " \\fI" + roff(type) + "\\fR";
    }
    return label;
}

void man_command(std::ostream& out, const CLI::App& command, const std::string& path) {
    std::string usage = path;
    bool has_options = false;
    for (const CLI::Option* option : command.get_options()) {
        if (is_positional(*option))
            usage += " " + option->get_name();
        else
            has_options = true;
    }
    if (!subcommands_of(command).empty()) usage += " SUBCOMMAND";
    if (has_options) usage += " [OPTIONS]";
    out << ".SS \"" << roff(usage) << "\"\n" << roff_lines(command.get_description());
    for (const CLI::Option* option : command.get_options()) {
        if (is_positional(*option)) out << ".TP\n\\fI" << roff(option->get_name()) << "\\fR\n" << roff_lines(option->get_description());
    }
    for (const CLI::Option* option : command.get_options()) {
        if (is_positional(*option) || option->get_lnames() == std::vector<std::string>{"help"}) continue;
        std::string description = option->get_description();
        const std::vector<std::string> choices = choices_of(*option);
        if (!choices.empty()) description += " (one of: " + CLI::detail::join(choices, ", ") + ")";
        if (!option->get_envname().empty()) description += "; the environment variable " + option->get_envname() + " gives it";
        if (option->get_required()) description += "; required";
        out << ".TP\n" << option_label(*option) << "\n" << roff_lines(description);
    }
    if (!command.get_footer().empty()) out << ".PP\n.nf\n" << roff_lines(command.get_footer()) << ".fi\n";
    for (const CLI::App* sub : subcommands_of(command)) man_command(out, *sub, path + " " + sub->get_name());
}

// Every command path of app ("" for the tool itself, "runs", "runs show") with its command.
void walk(const CLI::App& command, const std::string& path, std::vector<std::pair<std::string, const CLI::App*>>& all) {
    all.emplace_back(path, &command);
    for (const CLI::App* sub : subcommands_of(command)) walk(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), all);
}

// The description without the name it may begin with ("trelm: the ... tool"), for NAME.
std::string name_line(const std::string& description) {
    const std::string named = "trelm: ";
    return description.rfind(named, 0) == 0 ? description.substr(named.size()) : description;
}

} // namespace

std::string man_page(const CLI::App& app, const std::string& version) {
    std::ostringstream out;
    out << ".TH TRELM 1 \"\" \"trelm " << roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\ntrelm \\- " << roff(name_line(app.get_description())) << "\n"
        << ".SH SYNOPSIS\n.B trelm\n\\fICOMMAND\\fR [\\fISUBCOMMAND\\fR] [\\fIOPTIONS\\fR]\n"
        << ".br\n.B trelm help\n[\\fICOMMAND\\fR [\\fISUBCOMMAND\\fR]]\n"
        << ".SH DESCRIPTION\n"
        << roff_lines(app.get_description()) << ".PP\n.nf\n"
        << roff_lines(app.get_footer()) << ".fi\n"
        << ".SH COMMANDS\n";
    for (const CLI::App* command : subcommands_of(app)) man_command(out, *command, "trelm " + command->get_name());
    out << ".SH \"EXIT STATUS\"\n0 done; 2 bad input (the message names what is wrong and where; nothing was written); 1 any other "
           "failure; "
           "130 interrupted; a run also 3 (it landed, something after it failed) and 4 (whether it landed is not known).\n"
        << ".SH ENVIRONMENT\n.TP\n.B TRELM_DB\nThe payroll database when \\-\\-db is left out.\n"
        << ".TP\n.B PGPASSWORD\nThe password of a PostgreSQL target (a target never holds one).\n";
    return out.str();
}

std::string bash_completion(const CLI::App& app) {
    std::vector<std::pair<std::string, const CLI::App*>> all;
    walk(app, "", all);
    std::ostringstream subcommands, options, choices;
    for (const auto& [path, command] : all) {
        std::vector<std::string> names;
        for (const CLI::App* sub : subcommands_of(*command)) names.push_back(sub->get_name());
        if (!names.empty()) subcommands << "        \"" << path << "\") words=\"" << CLI::detail::join(names, " ") << "\" ;;\n";
        std::vector<std::string> flags;
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) flags.push_back("--" + name);
            const std::vector<std::string> values = choices_of(*option);
            if (!values.empty())
                for (const std::string& name : option->get_lnames())
                    choices << "        \"" << path << " --" << name << "\") words=\"" << CLI::detail::join(values, " ") << "\" ;;\n";
            if (option->get_type_size_max() > 0)
                for (const std::string& name : option->get_lnames()) choices << "        \"" << path << " --" << name << "\") takes=1 ;;\n";
        }
        if (!flags.empty()) options << "        \"" << path << "\") words=\"" << CLI::detail::join(flags, " ") << "\" ;;\n";
    }
    std::ostringstream out;
    out << "# bash completion for trelm, made from the tool's own command definitions.\n"
        << "_trelm() {\n"
        << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" path=\"\" word i words takes help=\"\"\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        word=\"${COMP_WORDS[i]}\"\n"
        << "        # trelm help COMMAND SUBCOMMAND: the words after help name commands\n"
        << "        if [[ $i == 1 && \"$word\" == help ]]; then help=1; continue; fi\n"
        << "        words=\"\"\n"
        << "        case \"$path\" in\n"
        << subcommands.str() << "        esac\n"
        << "        if [[ \" $words \" == *\" $word \"* ]]; then path=\"${path:+$path }$word\"; fi\n"
        << "    done\n"
        << "    words=\"\" takes=\"\"\n"
        << "    if [[ -n \"$help\" ]]; then\n"
        << "        case \"$path\" in\n"
        << subcommands.str() << "        esac\n"
        << "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    if [[ \"$prev\" == --* ]]; then\n"
        << "        case \"$path $prev\" in\n"
        << choices.str() << "        esac\n"
        << "        if [[ -n \"$words\" ]]; then COMPREPLY=($(compgen -W \"$words\" -- \"$cur\")); return; fi\n"
        << "        if [[ -n \"$takes\" ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
        << "    fi\n"
        << "    if [[ \"$cur\" == -* ]]; then\n"
        << "        case \"$path\" in\n"
        << options.str() << "        esac\n"
        << "    else\n"
        << "        case \"$path\" in\n"
        << subcommands.str() << "        esac\n"
        << "        if [[ -z \"$words\" ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
        << "    fi\n"
        << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        << "}\n"
        << "complete -F _trelm trelm\n";
    return out.str();
}

} // namespace trelm::tool
