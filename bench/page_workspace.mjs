// The generated Cargo workspace the page benchmarks open: `crates` crates of `modules`
// modules each, as a map from file name to text. Crates form five tiers, as layered
// code does: each depends on three crates of lower tiers. Every tenth crate also
// reaches one crate of its own tier, so a few tangles exist. `changed` moves the target
// module of every ninth crate's uses of other crates by one (of every `changed`-th
// crate when it is a number), which a review page shows.
export function cargoWorkspaceFiles(crates, modules, changed = false) {
  const every = changed === true ? 9 : changed;
  const files = { 'Cargo.toml': `[workspace]\nmembers = [${Array.from({ length: crates }, (_, c) => `"c${c}"`).join(', ')}]\n` };
  const tierSize = Math.max(1, Math.ceil(crates / 5));
  for (let c = 0; c < crates; c++) {
    files[`c${c}/Cargo.toml`] = `[package]\nname = "c${c}"\nversion = "0.1.0"\n`;
    files[`c${c}/src/lib.rs`] = Array.from({ length: modules }, (_, m) => `pub mod m${m};\n`).join('');
    const tier = Math.floor(c / tierSize);
    const deps = [];
    for (let k = 0; k < 3 && tier > 0; k++) {
      const lowerTier = (c + k) % tier;
      deps.push(Math.min(lowerTier * tierSize + ((c * 7 + k * 3) % tierSize), crates - 1));
    }
    if (c % 10 === 5 && (c + 1) % tierSize !== 0 && c + 1 < crates) deps.push(c + 1);
    if (c % 10 === 6) deps.push(c - 1);
    const shift = every && c % every === 0 ? 1 : 0;
    for (let m = 0; m < modules; m++) {
      const uses = [`use crate::m${(m + 1) % modules}::f;`];
      if (deps.length) uses.push(`use c${deps[m % deps.length]}::m${(m * 3 + shift) % modules}::f;`);
      files[`c${c}/src/m${m}.rs`] = `${uses.join('\n')}\npub fn f() {}\n`;
    }
  }
  return files;
}
