/*
 * Hands out tokens one at a time by scanning from a saved position to the next separator, and sets
 * that position to npos once the last token has been produced.
 */
#include "solver/base/tokenizer.hpp"

#include <cctype>

namespace zelk::str {

bool Tokenizer::IsSpace::operator()(char c, const std::string&) const {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

template <class Pred>
std::uint64_t Tokenizer::TokenizerImpl<Pred>::produce() {
  std::uint64_t off = pos_;
  if (off == npos) return npos;
  if (max_tokens_ == 0 || num_tokens_ < max_tokens_) {
    // Reaching the end of the text after a separator still yields one empty token: "a," split at
    // the comma gives "a" at 0, an empty token at 2, and npos on the next call.
    if (off >= text_.size()) {
      token_.clear();
      pos_ = npos;
      return off;
    }
    Pred is_sep;
    for (std::uint64_t p = off; p < text_.size(); ++p) {
      if (is_sep(text_[p], delims_)) {
        token_.assign(text_, off, p - off);
        pos_ = p + 1;
        ++num_tokens_;
        return off;
      }
    }
    token_.assign(text_, off, std::string::npos);
    pos_ = npos;
    return off;
  }
  if (off >= text_.size())
    token_.clear();
  else
    token_.assign(text_, off, std::string::npos);
  pos_ = npos;
  return off;
}

template class Tokenizer::TokenizerImpl<Tokenizer::IsDelim>;
template class Tokenizer::TokenizerImpl<Tokenizer::IsSpace>;

std::unique_ptr<TokenizerBase> get_tokenizer(const std::string& text, const char* delims,
                                             unsigned long max_tokens) {
  return std::make_unique<Tokenizer::TokenizerImpl<Tokenizer::IsDelim>>(text, delims, max_tokens);
}

}  // namespace zelk::str
