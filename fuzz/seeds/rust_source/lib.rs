//! Crate.
pub mod api;
mod inner {
    pub mod deep;
}
#[path = "other.rs"]
mod other;

use crate::api::{Client, Error as ApiError};
use self::inner::deep::*;
use super::x;
use other_pkg::models::User;
pub use serde::{Deserialize, Serialize};

fn f() -> other_pkg::Result<()> {
    let s = r#"use fake::x;"#;
    std::mem::drop(s);
    Ok(())
}
