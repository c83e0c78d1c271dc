// Packs the built page for embedding: gzip, then XOR with the key so the stored bytes are not
// plain gzip. The key only obscures the page; it protects nothing.
//   node pack-page.mjs <index.html> <webui.bin> <key as hexadecimal text>
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { gzipSync } from "node:zlib";

const [input, output, keyHex] = process.argv.slice(2);
if (!input || !output || !/^([0-9a-f]{2})+$/i.test(keyHex ?? "")) {
  console.error("usage: node pack-page.mjs <index.html> <webui.bin> <key hex>");
  process.exit(2);
}
const html = readFileSync(input);
if (html.length === 0) {
  console.error(`pack-page: ${input} is empty`);
  process.exit(1);
}
const key = Buffer.from(keyHex, "hex");
const packed = gzipSync(html, { level: 9 });
for (let i = 0; i < packed.length; ++i) packed[i] ^= key[i % key.length];
// Written beside the target and renamed, so an interrupted build never leaves half a page.
writeFileSync(`${output}.part`, packed);
renameSync(`${output}.part`, output);
