// What the page benchmarks share: the observers that time the page from
// inside, and how a series of times is summed up.

// Records when the prompt and the picture first appear, and when Enter went
// down; set up before the page's scripts for the prompt, at the latest before
// Enter for the picture.
export function observe() {
  window.sinkosTimes = {};
  const times = window.sinkosTimes;
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && times.enter === undefined) times.enter = performance.now();
  }, true);
  new MutationObserver(() => {
    if (times.prompt === undefined &&
        document.querySelector('#terminal .xterm-rows')?.textContent.includes('zadej rozsahy x :'))
      times.prompt = performance.now();
    const canvas = document.getElementById('screen');
    if (times.picture === undefined && canvas && !canvas.hidden) times.picture = performance.now();
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

export const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, fastest ${sorted[0].toFixed(1)}, slowest ` +
    `${sorted[sorted.length - 1].toFixed(1)} (${sorted.length} runs)`;
};
