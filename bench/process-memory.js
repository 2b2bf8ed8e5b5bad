// Resident memory of a process and of the web engine processes it started, read from
// /proc. Shared pages count once per process, as the summed RSS figure is defined.
'use strict';

const fs = require('fs');

// Every process's parent and short name (the kernel keeps 15 characters of it).
function processTable() {
  const table = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch (error) {
      continue;  // ended while we looked
    }
    // The name is in parentheses and may itself hold spaces or parentheses.
    const nameEnd = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, nameEnd);
    const ppid = Number(stat.slice(nameEnd + 2).split(' ')[1]);
    table.push({ pid: Number(entry), ppid, name });
  }
  return table;
}

function descendants(rootPid, table) {
  const found = [];
  const queue = [rootPid];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const process of table) {
      if (process.ppid === parent) {
        found.push(process);
        queue.push(process.pid);
      }
    }
  }
  return found;
}

function kilobytesField(file, field) {
  try {
    const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(file, 'utf8'));
    return match ? Number(match[1]) * 1024 : 0;
  } catch (error) {
    return 0;  // ended while we looked
  }
}

// The host and its WebKitWebProcess and WebKitNetworkProcess, wherever they sit below
// it (the web process runs inside bubblewrap). The sandbox's own helpers are left out.
function engineMemory(hostPid) {
  const table = processTable();
  const host = table.find(process => process.pid === hostPid);
  const members = [host, ...descendants(hostPid, table).filter(process => process.name.startsWith('WebKit'))]
    .filter(Boolean)
    .map(process => ({
      pid: process.pid,
      name: process.name,
      bytes: kilobytesField(`/proc/${process.pid}/status`, 'VmRSS'),
      // Shared pages split among their users: kept beside RSS, which counts them in each.
      proportionalBytes: kilobytesField(`/proc/${process.pid}/smaps_rollup`, 'Pss'),
    }));
  const sum = field => members.reduce((total, process) => total + process[field], 0);
  return { bytes: sum('bytes'), proportionalBytes: sum('proportionalBytes'), processes: members };
}

module.exports = { engineMemory };
