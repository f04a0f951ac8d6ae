// What the tests that play movies on the simulated chip share: the audio
// unit at a clock that divides the movie's sample rate exactly, and the
// judgement of what its speaker played against ffmpeg's decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avi_test {

// The SPU model attached and opened, the UPLL of the rate's family;
// audio_clock alone for a unit already attached.
void start_audio_unit(unsigned sample_rate);
void audio_clock(unsigned sample_rate);

// How the speaker compares with ffmpeg's samples: 'aligned' samples at the
// same index agree; 'faded' samples lie in one stretch where they are no
// louder than ffmpeg's (a stop's fade-out), 'extra' are silence after the
// movie's sound; anything else is 'wrong'. The speaker may begin with
// silence before the first sample ('lead').
struct SpeakerMatch {
  std::size_t lead = 0;
  std::size_t aligned = 0;
  std::size_t faded = 0;
  std::size_t wrong = 0;
  std::size_t first_wrong = 0;  // index into ffmpeg's samples
  std::size_t played = 0;       // ffmpeg samples the speaker reached
};
SpeakerMatch match_speaker(const std::vector<std::int16_t>& speaker, const std::vector<std::int16_t>& pcm,
                           std::size_t shift_at = SIZE_MAX, std::size_t shift = 0);

// The console's "Skip Frame %d" lines, in order.
std::vector<unsigned> skip_lines(const std::string& console);

}  // namespace avi_test
