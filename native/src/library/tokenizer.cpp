/*
 * Cuts UTF-8 text into search tokens and offers the cutting to FTS5. tokenize reads the text one
 * character at a time, gathers neighbours of one class into a run and hands the run to Tokens when
 * the class changes or the text ends. Tokens turns it into tokens whose offsets count bytes of the
 * original text. FTS5 reaches the same loop through runTokenizer, once registerTokenizer has made
 * it known to the connection.
 */
#include "library/tokenizer.h"

#include <glib.h>

#include <string>
#include <vector>

namespace qm::library {
namespace {

enum class CharClass { separator, word, cjk };

struct Char {
  gunichar code;
  int start;
  int end;
  CharClass kind;
};

// The script alone does not make a character cjk: one of these four scripts that is neither
// letter, digit nor mark falls through to separator.
CharClass classOf(gunichar code) {
  switch (g_unichar_get_script(code)) {
    case G_UNICODE_SCRIPT_HAN:
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA:
    case G_UNICODE_SCRIPT_HANGUL:
      if (g_unichar_isalnum(code)) return CharClass::cjk;
      break;
    default:
      break;
  }
  if (g_unichar_isalnum(code) || g_unichar_ismark(code)) return CharClass::word;
  return CharClass::separator;
}

// The next character at `offset`; a byte that starts no valid UTF-8
// character separates tokens and stands for itself alone.
Char charAt(std::string_view text, int offset) {
  const char* at = text.data() + offset;
  const gunichar code = g_utf8_get_char_validated(at, static_cast<gssize>(text.size()) - offset);
  // -1 marks an invalid sequence and -2 one cut off by the end of the text. Stepping one byte past
  // either keeps the caller's loop moving, so it can pick up at the next valid character.
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
    return {0, offset, offset + 1, CharClass::separator};
  }
  const int end = static_cast<int>(g_utf8_next_char(at) - text.data());
  return {code, offset, end, classOf(code)};
}

void appendUtf8(std::string& out, gunichar code) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(code, bytes)));
}

class Tokens {
 public:
  Tokens(std::string_view text, const std::function<bool(const Token&)>& emit)
      : text_(text), emit_(emit) {}

  // Lower-casing can change how many bytes a character takes, so the offsets come from the run and
  // not from the new string. The run must not be empty.
  bool word(const std::vector<Char>& run) {
    std::string lower;
    for (const Char& c : run) appendUtf8(lower, g_unichar_tolower(c.code));
    return emit(lower, run.front().start, run.back().end, false);
  }

  // For characters A, B and C of three bytes each, a document gives AB (0 to 6), A (0 to 3), BC (3
  // to 9), B (3 to 6) and C (6 to 9), the single ones colocated; a query gives AB and BC.
  bool cjk(const std::vector<Char>& run, TokenUse use) {
    if (run.size() == 1) return single(run[0], false);
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
      if (!emit(text_.substr(run[i].start, run[i + 1].end - run[i].start), run[i].start,
                run[i + 1].end, false))
        return false;
      if (use == TokenUse::query) continue;
      if (!single(run[i], true)) return false;
      if (i + 2 == run.size() && !single(run[i + 1], true)) return false;
    }
    return true;
  }

 private:
  bool single(const Char& c, bool colocated) {
    return emit(text_.substr(c.start, c.end - c.start), c.start, c.end, colocated);
  }
  bool emit(std::string_view token, int start, int end, bool colocated) {
    return emit_(Token{token, start, end, colocated});
  }

  std::string_view text_;
  const std::function<bool(const Token&)>& emit_;
};

// FTS5 asks for a tokenizer object; this one keeps no state.
int createTokenizer(void*, const char**, int, Fts5Tokenizer** made) {
  // Only its address is used, as a handle that is not null; being static it needs no freeing, so
  // deleteTokenizer has nothing to do.
  static int instance;
  *made = reinterpret_cast<Fts5Tokenizer*>(&instance);
  return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) {}

int runTokenizer(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
                 int (*token)(void*, int, const char*, int, int, int)) {
  int status = SQLITE_OK;
  const TokenUse use = (flags & FTS5_TOKENIZE_QUERY) != 0 ? TokenUse::query : TokenUse::document;
  tokenize(std::string_view(text, static_cast<std::size_t>(size)), use, [&](const Token& each) {
    status = token(context, each.colocated ? FTS5_TOKEN_COLOCATED : 0, each.text.data(),
                   static_cast<int>(each.text.size()), each.start, each.end);
    return status == SQLITE_OK;
  });
  // SQLITE_DONE from the callback ends the work early without being an error.
  return status == SQLITE_DONE ? SQLITE_OK : status;
}

fts5_api* fts5Of(sqlite3* database) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  // Stepping the statement lets fts5() write the API pointer into api, which otherwise stays null.
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  return api;
}

}  // namespace

void tokenize(std::string_view text, TokenUse use, const std::function<bool(const Token&)>& emit) {
  Tokens tokens(text, emit);
  std::vector<Char> run;
  CharClass runKind = CharClass::separator;
  const auto flush = [&]() {
    bool more = true;
    if (runKind == CharClass::word) more = tokens.word(run);
    if (runKind == CharClass::cjk) more = tokens.cjk(run, use);
    run.clear();
    return more;
  };
  for (int offset = 0; offset < static_cast<int>(text.size());) {
    Char c = charAt(text, offset);
    offset = c.end;
    // A combining mark belongs to the run it follows, whatever that is.
    if (c.kind == CharClass::word && g_unichar_ismark(c.code) && !run.empty()) c.kind = runKind;
    // The old run must go out before runKind changes, since flush reads runKind to choose how to
    // emit.
    if (c.kind != runKind && !run.empty() && !flush()) return;
    runKind = c.kind;
    if (c.kind != CharClass::separator) run.push_back(c);
  }
  // No later character ends the last run. For empty text the kind is still separator, so nothing
  // is emitted.
  flush();
}

Result<bool> registerTokenizer(sqlite3* database) {
  fts5_api* api = fts5Of(database);
  if (api == nullptr) return Error{"this SQLite has no full-text search (FTS5)"};
  static fts5_tokenizer tokenizer{createTokenizer, deleteTokenizer, runTokenizer};
  if (api->xCreateTokenizer(api, kTokenizerName, nullptr, &tokenizer, nullptr) != SQLITE_OK) {
    return Error{std::string("cannot add the search tokenizer: ") + sqlite3_errmsg(database)};
  }
  return true;
}

}  // namespace qm::library
