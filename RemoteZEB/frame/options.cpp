// SPDX-License-Identifier: MIT
#include "frame/options.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "accounts/user_store.h"
#include "util/numbers.h"

namespace rzeb {

// Turns the command line into either a filled Options value or an exit code. parse_command_line
// walks the words with getopt, and permission_word and port_word check the numeric ones, giving an
// empty result for a refused word. Errors leave through usage_error, which prints the usage text
// and sets exit code 1. An account option is only recorded as a UserCommand for the caller, not
// carried out.
void print_usage() {
  std::fputs(
      "Usage: rzeb <option>\n"
      "Options:\n"
      " -h                                  show this message\n"
      " -s [<port>]                         start remote zeb\n"
      " -x [<port>]                         start remote zeb  in a non-authenticated state\n"
      " -l                                  list all users\n"
      " -a <username> <passwd> <permisson>  add user\n"
      " -d <username>                       delete user\n"
      " -p <username> <passwd>              change password\n"
      " -m <username> <permisson>           change user permisson\n"
      "Parameters:\n"
      " <username>:  username. max length is 12\n"
      " <passwd>:    password. max length is 64\n"
      " <permisson>: user permisson, 0=none, 1=read, 2=write, 3=read/write, 4=admin\n",
      stdout);
  std::fflush(stdout);
}

namespace {

std::optional<int32_t> permission_word(const char* word) {
  std::optional<int32_t> level = parse_int32(word);
  if (!level || *level < kPermNone || *level > kPermAdmin) return std::nullopt;
  return level;
}

// A port as a leading decimal number (text that is no number gives 0); nothing outside 0 to 65535, which
// the socket layer would otherwise cut to some other port.
std::optional<int> port_word(const char* word) {
  std::optional<int32_t> port = parse_leading_int32(word);
  // For example 70000 is refused here; cut to 16 bits it would become port 4464.
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return *port;
}

ParsedCommandLine usage_error() {
  print_usage();
  return {std::nullopt, 1};
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
  Options options;
  bool chosen = false;
  // With GNU getopt, 0 also resets the position inside a word of grouped letters, which 1 would
  // not.
  optind = 0;  // a fresh scan, also when called twice in one process
  int opt;
  while ((opt = getopt(argc, argv, "hla:d:p:m:s:x:")) != -1) {
    // -h -l prints the usage and ends with 0 at the first letter, but -l -h ends here with 1, as a
    // second option is an error.
    if (opt == '?' || opt == ':' || chosen) return usage_error();
    chosen = true;
    // The further words of -a, -p and -m are the words right after the option's argument.
    const char* next = optind < argc ? argv[optind] : nullptr;
    // In rzeb -a bob secret 3, getopt leaves optind at 3, so next is secret and after is 3. Both
    // are read before the next getopt call, which may reorder argv.
    const char* after = optind + 1 < argc ? argv[optind + 1] : nullptr;
    UserCommand& account = options.account;
    switch (opt) {
      case 'h': print_usage(); return {std::nullopt, 0};
      case 's':
      case 'x': {
        std::optional<int> port = port_word(optarg);
        if (!port) return usage_error();
        options.port = *port;
        options.mode = opt == 's' ? Options::kServe : Options::kServeWithoutAuth;
        break;
      }
      case 'l':
        options.mode = Options::kAccount;
        account.kind = UserCommand::kList;
        break;
      case 'a': {
        // Missing words are caught first, so the calls below never get a null pointer.
        if (!next || !after || !is_storable_user_name(optarg)) return usage_error();
        std::optional<int32_t> level = permission_word(after);
        if (!level) return usage_error();
        options.mode = Options::kAccount;
        account = {UserCommand::kAdd, optarg, calculate_md5(next), *level};
        break;
      }
      case 'd':
        options.mode = Options::kAccount;
        account = {UserCommand::kDelete, optarg, {}, 0};
        break;
      case 'p':
        if (!next) return usage_error();
        options.mode = Options::kAccount;
        account = {UserCommand::kPassword, optarg, calculate_md5(next), 0};
        break;
      case 'm': {
        std::optional<int32_t> level = next ? permission_word(next) : std::nullopt;
        if (!level) return usage_error();
        options.mode = Options::kAccount;
        account = {UserCommand::kPermission, optarg, {}, *level};
        break;
      }
      // Each letter in the option string has a case above, so only a letter added without one gets
      // here.
      default: return usage_error();
    }
  }
  // Without any option the loop body never runs and the defaults stand: kServe on kDefaultPort.
  return {options, 0};
}

}  // namespace rzeb
