"""A folder shared over SSH as another machine's would be: an sshd of the
test's own, on a free port of 127.0.0.1 and with keys made for it, and
sshfs mounts of the folder through it, with sshfs's default caching.
Nothing of the machine's own SSH set-up is read or written."""
import os
import pwd
import shutil
import socket
import subprocess

from waits import TIMEOUT, until


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _make_key(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True,
                   timeout=TIMEOUT)
    return path.with_suffix(".pub").read_text().split()


def _mounted(path):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == str(path) for line in mounts)


def cannot_share():
    """Why this machine cannot share a folder so, or None."""
    if not os.path.exists("/dev/fuse"):
        return "no FUSE here (/dev/fuse is missing): sshfs cannot mount"
    tools = [t for t in ("sshfs", "/usr/sbin/sshd", "ssh-keygen", "fusermount3")
             if not shutil.which(t)]
    if tools:
        return f"{', '.join(tools)} missing: scripts/install-deps installs them"
    return None


class SharedFolder:
    def __init__(self, scratch):
        """The folder scratch/shared, served by an sshd started here."""
        self.folder = scratch / "shared"
        self.folder.mkdir()
        self._scratch = scratch
        self._mounts = []
        self.port = _free_port()
        host_kind, host_key, _ = _make_key(scratch / "host_key")
        user_kind, user_key, _ = _make_key(scratch / "user_key")
        (scratch / "authorized_keys").write_text(f"{user_kind} {user_key}\n")
        (scratch / "known_hosts").write_text(f"[127.0.0.1]:{self.port} {host_kind} {host_key}\n")
        config = scratch / "sshd_config"
        config.write_text(f"""ListenAddress 127.0.0.1
Port {self.port}
HostKey {scratch / "host_key"}
PidFile {scratch / "sshd.pid"}
AuthorizedKeysFile {scratch / "authorized_keys"}
AuthenticationMethods publickey
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
""")
        command = ["/usr/sbin/sshd", "-D", "-e", "-f", str(config)]
        self._made_run_sshd = False
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            # sshd run by root wants its empty folder /run/sshd, which only
            # the system's own sshd service makes: this one gets its own in
            # a /run no other process sees. Where the root is no mount of
            # its own (a chroot), that cannot be had: the folder is made,
            # as the service would make it, and taken away at the end.
            if _private_mounts_possible():
                command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'mount -t tmpfs -o mode=755 sshd-run /run && mkdir /run/sshd && exec "$@"',
                           "sh", *command]
            else:
                os.makedirs("/run/sshd", mode=0o755)
                self._made_run_sshd = True
        self._log = open(scratch / "sshd.log", "wb")
        self._sshd = subprocess.Popen(command, stdout=self._log, stderr=subprocess.STDOUT)
        if not until(self._listening, timeout=TIMEOUT):
            self.stop()
            raise AssertionError(f"sshd did not listen:\n{self.log()}")

    def _listening(self):
        if self._sshd.poll() is not None:
            return True
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def log(self):
        return (self._scratch / "sshd.log").read_text(errors="replace")

    def mount(self, name):
        """A new mount of the folder at scratch/name, as a machine of its
        own would have it."""
        at = self._scratch / name
        at.mkdir()
        ssh = (f"ssh -F /dev/null -i {self._scratch / 'user_key'} -o IdentitiesOnly=yes "
               f"-o BatchMode=yes -o StrictHostKeyChecking=yes "
               f"-o UserKnownHostsFile={self._scratch / 'known_hosts'} -o LogLevel=ERROR")
        user = pwd.getpwuid(os.geteuid()).pw_name
        # In the foreground, so that it stays this test's to end.
        sshfs = subprocess.Popen(["sshfs", "-f", "-p", str(self.port), "-o", f"ssh_command={ssh}",
                                  f"{user}@127.0.0.1:{self.folder}", str(at)],
                                 stdout=self._log, stderr=subprocess.STDOUT)
        self._mounts.append((at, sshfs))
        if not until(lambda: _mounted(at) or sshfs.poll() is not None) or not _mounted(at):
            raise AssertionError(f"sshfs could not mount {at}:\n{self.log()}")
        return at

    def stop(self):
        """Unmounts every mount and ends sshfs and sshd, whatever state
        they are in."""
        for at, sshfs in reversed(self._mounts):
            if _mounted(at):
                # Lazily: a process still in the folder cannot keep it.
                subprocess.run(["fusermount3", "-u", "-z", str(at)], timeout=TIMEOUT)
            _end(sshfs)
        self._mounts.clear()
        _end(self._sshd)
        self._log.close()
        if self._made_run_sshd:
            os.rmdir("/run/sshd")
            self._made_run_sshd = False


def _private_mounts_possible():
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT).returncode == 0


def _end(process):
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
