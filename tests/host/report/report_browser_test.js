// Drives the page of `kelp report` in headless Chromium: the virtual best solver's row, a sort,
// the filters, the scatter's choice of sweeps, the log switch and the CSV download, each checked
// against figures computed here from the sweeps' lines alone.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, work] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
const same = (actual, expected, what) =>
  check(JSON.stringify(actual) === JSON.stringify(expected), `${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);

// ---- The figures, from the lines: per instance (a file) and sweep, its runs.
const BUDGET = 1000000;
const sweepNames = ['brindle', 'few steps', 'once <each>'];
const sweeps = ['brindle.jsonl', 'few.jsonl', 'once.jsonl'].map((file) => {
  const byInstance = new Map();
  for (const text of fs.readFileSync(path.join(work, file), 'utf8').split('\n')) {
    if (!text) continue;
    const line = JSON.parse(text);
    if (!byInstance.has(line.instance)) byInstance.set(line.instance, []);
    byInstance.get(line.instance).push(line);
  }
  return byInstance;
});
const instances = [...new Set(sweeps.flatMap((s) => [...s.keys()]))];
// Solved: at least half of the instance's runs solved it. Its fuel PAR-2 term: the mean over
// its runs of the fuel of a solved run or twice the budget.
const cellOf = (s, instance) => {
  const runs = sweeps[s].get(instance);
  if (!runs) return null;
  const solved = runs.filter((r) => r.outcome === 'solved');
  const fuels = solved.map((r) => r.fuel_consumed).sort((a, b) => a - b);
  const k = Math.min(Math.max(Math.ceil(runs.length / 2 - 1e-9), 1), runs.length);
  return {
    solved: 2 * solved.length >= runs.length,
    successPercent: (100 * solved.length) / runs.length,
    medianFuel: runs.length === 1 ? (runs[0].fuel_consumed ?? runs[0].fuel_budget) : (k <= fuels.length ? fuels[k - 1] : null),
    par2: runs.reduce((sum, r) => sum + (r.outcome === 'solved' && r.fuel_consumed <= BUDGET ? r.fuel_consumed : 2 * BUDGET), 0) / runs.length,
  };
};
const cells = instances.map((instance) => sweeps.map((_, s) => cellOf(s, instance)));
const vbsSolved = cells.filter((row) => row.some((c) => c && c.solved)).length;
const vbsPar2 = cells.reduce((sum, row) => sum + Math.min(...row.map((c) => (c ? c.par2 : 2 * BUDGET))), 0) / cells.length;
const solvedBy = (s) => cells.filter((row) => row[s] && row[s].solved).length;
check(vbsSolved > 0 && vbsSolved < instances.length, `the sweeps should solve some instances, not all: ${vbsSolved}`);

(async () => {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'kelp-report-downloads-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('blob:') && !r.url().startsWith('data:')) errors.push(`requested ${r.url()}`); });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto('file://' + path.join(work, 'report.html'), { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('kelp-rendered').textContent !== '');
    const rendered = JSON.parse(await page.$eval('#kelp-rendered', (e) => e.textContent));
    check(!rendered.error, `the page's script failed: ${rendered.error}`);
    same(await page.title(), 'Browser test', 'the title');

    // The summary rows: every sweep's instances solved and share of the VBS, and the VBS row.
    const summary = await page.$$eval('#sweeps tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    same(summary.map((r) => r[0]), [...sweepNames, 'virtual best solver'], 'the summary rows, labelled');
    sweepNames.forEach((name, s) => {
      same(+summary[s][4], solvedBy(s), `${name}: instances solved`);
      same(summary[s][5], ((100 * solvedBy(s)) / vbsSolved).toFixed(1) + '%', `${name}: % of VBS`);
    });
    same(+summary[3][3], instances.length, 'VBS: instances');
    same(+summary[3][4], vbsSolved, 'VBS: instances solved');
    same(summary[3][9], vbsPar2.toFixed(0), 'VBS: fuel PAR-2');
    const vbsLine = rendered.charts.find((c) => c.id === 'cactus-fuel').datasets.find((d) => d.label === 'virtual best solver');
    same(vbsLine && vbsLine.points, vbsSolved, 'the VBS cactus line');

    // The per-instance table, all of it on one page.
    await page.select('select[name="instances_length"]', '100');
    const headers = await page.$$eval('#instances thead th', (ths) => ths.map((th) => th.textContent));
    const shownRows = () => page.$$eval('#instances tbody tr', (rows) => rows.filter((r) => !r.querySelector('.dataTables_empty'))
      .map((r) => [...r.cells].map((c) => c.textContent)));
    same((await shownRows()).length, instances.length, 'a row per instance');

    // A sort: brindle's median fuel to solve, ascending, not reached ('-') last.
    const column = headers.indexOf('brindle: median fuel to solve');
    check(column > 0, `no column 'brindle: median fuel to solve' in ${headers}`);
    await page.click(`#instances thead th:nth-child(${column + 1})`);
    const sortedShown = (await shownRows()).map((r) => r[column]);
    const expectedSorted = cells.map((row) => row[0].medianFuel).sort((a, b) => (a ?? Infinity) - (b ?? Infinity))
      .map((v) => (v === null ? '-' : String(Math.round(v))));
    same(sortedShown, expectedSorted, 'sorted by brindle\'s median fuel to solve');

    // Filters: by name, then by outcome, then by a numeric range; the CSV holds what is shown.
    await page.type('#filter-name', '3.cnf');
    same((await shownRows()).map((r) => r[0]), instances.filter((i) => i.includes('3.cnf')), 'filtered by name');
    await page.$eval('#filter-name', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    await page.select('#filter-outcome-sweep', '2');
    await page.select('#filter-outcome', '(not run)');
    same((await shownRows()).map((r) => r[0]).sort(), instances.filter((i) => !sweeps[2].has(i)).sort(), 'the once sweep\'s instances not run');
    await page.select('#filter-outcome', 'any');
    const success = headers.indexOf('brindle: success %');
    await page.select('#filter-column', String(success));
    await page.type('#filter-min', '60');
    const atLeastHalf = instances.filter((_, r) => cells[r][0].successPercent >= 60);
    check(atLeastHalf.length > 0 && atLeastHalf.length < instances.length, 'the range should keep some rows, not all');
    same((await shownRows()).map((r) => r[0]).sort(), atLeastHalf.sort(), 'brindle: success of 60 % or more');
    const shownNow = await shownRows();
    await page.click('#download-csv');
    const csvFile = path.join(downloads, 'instances.csv');
    for (let waited = 0; !fs.existsSync(csvFile) && waited < 200; ++waited) await new Promise((r) => setTimeout(r, 50));
    check(fs.existsSync(csvFile), 'the CSV was not downloaded');
    if (fs.existsSync(csvFile)) {
      const csv = fs.readFileSync(csvFile, 'utf8').trimEnd().split('\n');
      same(csv[0].split(',').length, headers.length, 'the CSV header');
      check(csv[0].includes('"once <each>: outcome"') || csv[0].includes('once <each>: outcome'), `CSV header: ${csv[0]}`);
      same(csv.slice(1).map((l) => l.split(',')[0]), shownNow.map((r) => r[0]), 'the CSV rows are the rows shown, in order');
      same(csv.slice(1).map((l) => +(+l.split(',')[success]).toPrecision(3)), shownNow.map((r) => +r[success]),
           'the CSV values are the values shown');
    }

    // The scatter's sweeps, picked: every corner counted.
    await page.select('#scatter-x', '1');
    await page.select('#scatter-y', '0');
    const corners = { both: 0, x: 0, y: 0, neither: 0 };
    cells.forEach((row) => {
      if (!row[0] || !row[1]) return;
      ++corners[row[1].solved && row[0].solved ? 'both' : row[1].solved ? 'x' : row[0].solved ? 'y' : 'neither'];
    });
    same(await page.$eval('#scatter-counts', (e) => e.textContent),
         `solved by both: ${corners.both}; solved by few steps only: ${corners.x}; solved by brindle only: ${corners.y}; solved by neither: ${corners.neither}`,
         'the scatter of few steps against brindle');

    // The log switch: the fuel cactus's axis goes linear and back.
    await page.click('#cactus-fuel-log');
    same(await page.evaluate(() => Chart.getChart('cactus-fuel').options.scales.x.type), 'linear', 'the cactus, linear');
    await page.click('#cactus-fuel-log');
    same(await page.evaluate(() => Chart.getChart('cactus-fuel').options.scales.x.type), 'logarithmic', 'the cactus, log');

    // The run-length distribution of one instance: brindle's last point is its success rate.
    await page.select('#rld-instance', '0');
    const last = await page.evaluate(() => { const d = Chart.getChart('rld').data.datasets[0].data; return d.length ? d[d.length - 1].y : 0; });
    check(Math.abs(last - cells[0][0].successPercent / 100) < 1e-9,
          `the run-length distribution ends at ${last}, not at the success rate ${cells[0][0].successPercent / 100}`);
    same(errors, [], 'page errors or requests outside the page');
  } finally {
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  if (failures.length) {
    console.error(failures.map((f) => 'FAIL: ' + f).join('\n'));
    process.exit(1);
  }
  console.log('report browser test: passed');
})().catch((e) => { console.error('FAIL: ' + (e && e.stack || e)); process.exit(1); });
