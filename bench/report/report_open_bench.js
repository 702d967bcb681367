// Opens each page five times in headless Chromium and prints the median time from the start of
// its loading until the page's script has drawn everything (#kelp-rendered filled).
'use strict';
const puppeteer = require('puppeteer-core');
const [chromium, ...pages] = process.argv.slice(2);
(async () => {
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
    args: ['--disable-gpu', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])] });
  try {
    for (const file of pages) {
      const times = [];
      for (let round = 0; round < 5; ++round) {
        const page = await browser.newPage();
        const start = Date.now();
        await page.goto('file://' + file, { waitUntil: 'load', timeout: 120000 });
        await page.waitForFunction(() => document.getElementById('kelp-rendered').textContent !== '', { timeout: 120000 });
        times.push((Date.now() - start) / 1000);
        const error = await page.$eval('#kelp-rendered', (e) => JSON.parse(e.textContent).error);
        if (error) throw new Error(file + ': ' + error);
        await page.close();
      }
      times.sort((a, b) => a - b);
      console.log(`${file.split('/').pop()}: opened in ${times[2].toFixed(2)} s (median of 5; ${times.map((t) => t.toFixed(2)).join(', ')})`);
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
