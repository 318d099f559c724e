// String tokenizer: splits a string into the tokens between separators.
//
// Every separator ends a token, so empty tokens are yielded too (between two
// separators, after a trailing one, and for the empty string). With a token
// limit n, at most n tokens are ended by a separator and the rest of the
// string, separators included, becomes the last token. A tokenizer is walked
// once: `begin()` produces the first token and each `next_pos()` the next,
// until the position is npos.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zelk::str {

class TokenizerBase {
 public:
  static constexpr std::uint64_t npos = ~std::uint64_t{0};

  class iterator {
   public:
    iterator(TokenizerBase* tok, std::uint64_t pos) : tok_(tok), pos_(pos) {}
    const std::string& operator*() const { return tok_->cur_token(); }
    iterator& operator++() {
      pos_ = tok_->next_pos();
      return *this;
    }
    std::uint64_t pos() const { return pos_; }
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const iterator& o) const { return pos_ != o.pos_; }

   private:
    TokenizerBase* tok_;
    std::uint64_t pos_;
  };

  virtual ~TokenizerBase() = default;
  virtual iterator begin() = 0;
  virtual iterator end() = 0;
  virtual std::uint64_t next_pos() = 0;
  virtual const std::string& cur_token() const = 0;
};

struct Tokenizer {
  struct IsDelim {
    bool operator()(char c, const std::string& delims) const {
      return delims.find(c) != std::string::npos;
    }
  };
  struct IsSpace {
    bool operator()(char c, const std::string& delims) const;
  };

  template <class Pred>
  class TokenizerImpl : public TokenizerBase {
   public:
    TokenizerImpl(const std::string& text, std::string delims, unsigned long max_tokens)
        : text_(text), delims_(std::move(delims)), max_tokens_(max_tokens) {}
    iterator begin() override {
      produce();
      return iterator(this, 0);
    }
    iterator end() override { return iterator(this, npos); }
    std::uint64_t next_pos() override { return produce(); }
    const std::string& cur_token() const override { return token_; }

   private:
    std::uint64_t produce();

    const std::string& text_;
    std::string delims_;
    std::uint64_t max_tokens_;
    std::uint64_t num_tokens_ = 0;
    std::string token_;
    std::uint64_t pos_ = 0;
  };
};

extern template class Tokenizer::TokenizerImpl<Tokenizer::IsDelim>;
extern template class Tokenizer::TokenizerImpl<Tokenizer::IsSpace>;

// A delimiter-set tokenizer over `text`, which must outlive it.
std::unique_ptr<TokenizerBase> get_tokenizer(const std::string& text, const char* delims,
                                             unsigned long max_tokens);

}  // namespace zelk::str
