// A small sysfs folder for tests: USB devices under one controller, their
// SCSI disks with block and sg nodes, and virtual COM ports, linked as the
// kernel links them (bus/usb/devices, class/block, class/scsi_generic,
// class/tty).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

class FakeSysfs {
 public:
  explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {
    controller_ = root_ / "devices" / "pci0000:00" / "0000:00:14.0";
    hub_ = UsbDevice("usb1", "1d6b", "0002", "", "xHCI Host Controller", controller_, "unknown");
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& hub() const { return hub_; }

  // A USB device `name` ("1-1") below `parent` (the root hub when empty).
  std::filesystem::path UsbDevice(const std::string& name, const std::string& vid, const std::string& pid,
                                  const std::string& serial, const std::string& product,
                                  std::filesystem::path parent = {}, const std::string& removable = "removable") {
    auto path = (parent.empty() ? hub_ : parent) / name;
    Write(path / "idVendor", vid);
    Write(path / "idProduct", pid);
    if (!serial.empty()) Write(path / "serial", serial);
    Write(path / "product", product);
    Write(path / "removable", removable);
    Link(root_ / "bus" / "usb" / "devices" / name, path);
    return path;
  }

  // A SCSI disk on `usb` (SCSI host `host`) with block device `block` and,
  // unless empty, sg node `sg`; one partition.
  std::filesystem::path Disk(const std::filesystem::path& usb, int host, const std::string& block,
                             const std::string& sg) {
    const std::string h = std::to_string(host);
    auto scsi = usb / (usb.filename().string() + ":1.0") / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:0");
    Write(scsi / "vendor", "Halvern");
    Write(scsi / "model", "Writer");
    auto disk = scsi / "block" / block;
    Write(disk / "removable", "1");
    Link(disk / "device", scsi);
    Write(disk / (block + "1") / "partition", "1");
    Link(root_ / "class" / "block" / block, disk);
    Link(root_ / "class" / "block" / (block + "1"), disk / (block + "1"));
    if (!sg.empty()) {
      auto node = scsi / "scsi_generic" / sg;
      Link(node / "device", scsi);
      Link(root_ / "class" / "scsi_generic" / sg, node);
    }
    return scsi;
  }

  // ttyACM<n> on interface 1.2 of `usb`, bound to `driver`.
  void AcmPort(const std::filesystem::path& usb, int n, const std::string& interface_text,
               const std::string& driver = "cdc_acm") {
    auto interface = usb / (usb.filename().string() + ":1.2");
    if (!interface_text.empty()) Write(interface / "interface", interface_text);
    std::filesystem::create_directories(root_ / "bus" / "usb" / "drivers" / driver);
    Link(interface / "driver", root_ / "bus" / "usb" / "drivers" / driver);
    auto tty = interface / "tty" / ("ttyACM" + std::to_string(n));
    Link(tty / "device", interface);
    Link(root_ / "class" / "tty" / tty.filename(), tty);
  }

 private:
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directories(target);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_directory_symlink(target, link);
  }

  std::filesystem::path root_, controller_, hub_;
};
