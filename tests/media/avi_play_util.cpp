/*
 * Sets the simulated chip's clock before opening the audio driver, then judges a finished play by
 * what it left behind. match_speaker finds where the sound begins and sorts the speaker samples
 * from there against the reference; skip_lines reads frame numbers out of console text.
 */
#include "avi_play_util.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "SpuDrv.h"
#include "sim/sim.h"
#include "sim/spu.h"

namespace avi_test {

void start_audio_unit(unsigned sample_rate) {
  sim::spu::attach();
  audio_clock(sample_rate);
}

void audio_clock(unsigned sample_rate) {
  sim::board::ClockTree tree;
  // 22050 is 2 x 11025 and gets 225792; 16000 leaves a remainder and gets 245760.
  tree.upll_khz = sample_rate % 11025 == 0 ? 225792 : 245760;  // divides every rate of the family
  sim::board::set_clock_tree(tree);
  SpuDrv_Open();
}

SpeakerMatch match_speaker(const std::vector<std::int16_t>& speaker, const std::vector<std::int16_t>& pcm,
                           std::size_t shift_at, std::size_t shift) {
  SpeakerMatch m;
  constexpr std::size_t kProbe = 16;
  std::size_t probe = std::min(kProbe, pcm.size());
  // The movie itself may open with zeros, so a match of up to 16 samples, not just the first
  // sound, ends the lead.
  auto starts_at = [&](std::size_t lead) {
    return lead + probe <= speaker.size() && std::equal(pcm.begin(), pcm.begin() + static_cast<long>(probe),
                                                         speaker.begin() + static_cast<long>(lead));
  };
  while (m.lead < speaker.size() && speaker[m.lead] == 0 && !starts_at(m.lead)) ++m.lead;
  if (!starts_at(m.lead)) {
    m.wrong = speaker.size();
    return m;
  }
  for (std::size_t i = 0; m.lead + i < speaker.size(); ++i) {
    std::int16_t s = speaker[m.lead + i];
    // With shift_at 100 and shift 2, speaker sample 100 is held against pcm sample 102, stepping
    // over two lost samples.
    std::size_t source = i >= shift_at ? i + shift : i;
    if (source >= pcm.size()) {
      if (s == 0) continue;
    } else {
      m.played = source + 1;
      std::int16_t p = pcm[source];
      if (s == p) {
        ++m.aligned;
        continue;
      }
      // Widened to int first, so -32768 has a magnitude; the sign is not compared.
      if (std::abs(int(s)) <= std::abs(int(p))) {
        ++m.faded;
        continue;
      }
    }
    if (m.wrong++ == 0) m.first_wrong = source;
  }
  return m;
}

std::vector<unsigned> skip_lines(const std::string& console) {
  std::vector<unsigned> numbers;
  std::istringstream in(console);
  std::string line;
  // Counts only at the start of a line; std::stoul throws if no number follows.
  const std::string prefix = "Skip Frame ";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) numbers.push_back(static_cast<unsigned>(std::stoul(line.substr(prefix.size()))));
  return numbers;
}

}  // namespace avi_test
