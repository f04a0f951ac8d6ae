// The virtual COM port driver's vendor control request that tells the
// writer firmware which method (target) follows. Windows reaches it with a
// driver control code on the port handle; Linux serial drivers have no such
// request, so a board that offers it (the simulated board) implements this
// interface beside its serial port. FakeFlashMethod answers from a script.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace pc::device {

// The driver control code of the request.
constexpr uint32_t kFlashMethodControlCode = 0x1B0190;

class FlashMethodControl {
 public:
  virtual ~FlashMethodControl() = default;
  // Sends the two request bytes and receives the two reply bytes; 0 or an
  // errno value.
  virtual int Exchange(const std::array<uint8_t, 2>& request, std::array<uint8_t, 2>& reply) = 0;
};

class FakeFlashMethod : public FlashMethodControl {
 public:
  struct Answer {
    int error = 0;
    std::array<uint8_t, 2> reply{};
  };
  // Answers in order; when none is left: the request's method echoed with 0.
  std::deque<Answer> answers;
  std::vector<std::array<uint8_t, 2>> requests;

  int Exchange(const std::array<uint8_t, 2>& request, std::array<uint8_t, 2>& reply) override {
    requests.push_back(request);
    Answer answer{0, {request[1], 0}};
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (answer.error == 0) reply = answer.reply;
    return answer.error;
  }
};

}  // namespace pc::device
